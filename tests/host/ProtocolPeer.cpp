// A peer that speaks only the shared-memory protocol between the programs:
// the group block and its mutex, and variable blocks read by name. It keeps
// no role record and links nothing of the shared-variable library, as a
// program written from the protocol alone would.
//
// Prints "ready", then obeys lines on standard input:
//   join          joins the group as a slave (slave count + 1); "joined" or "failed"
//   m             prints the master byte and the slave count
//   id NAME SIZE  opens the variable block MemGrp + NAME of SIZE bytes (it
//                 stays open) and prints its identifier byte
//   lock, unlock  takes or releases the group mutex; "locked" (or "busy"), "unlocked"
//   lock NAME, unlock NAME
//                 the same with the variable mutex MutGrp + NAME (it stays open)
//   poke AT V     writes the byte V at offset AT of the group block, without
//                 the mutex, as a faulty peer would; "poked"
//   q             leaves the group (slave count - 1) and exits
// Every command but join and q opens the group objects first, without joining.

#include "platform/NamedObjects.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel::platform;

namespace {

constexpr size_t kGroupSize = 1032;

uint8_t Byte(const SharedMapping& m, size_t at) { return std::atomic_ref<uint8_t>(m.Data()[at]).load(); }
void SetByte(const SharedMapping& m, size_t at, uint8_t v) { std::atomic_ref<uint8_t>(m.Data()[at]).store(v); }

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    std::unique_ptr<SharedMutex> mutex;
    std::unique_ptr<SharedMapping> group;
    std::vector<std::unique_ptr<SharedMapping>> blocks;
    std::map<std::string, std::unique_ptr<SharedMutex>> varMutexes;
    bool joined = false;
    bool locked = false;
    const auto open = [&] {
        if (!mutex) mutex = SharedMutex::Open("MutGrp");
        if (mutex && !group) group = SharedMapping::Open("MemGrp", kGroupSize);
        return mutex && group;
    };
    Say("ready");
    std::string text;
    while (std::getline(std::cin, text)) {
        std::istringstream line(text);
        std::string cmd;
        std::string name;
        line >> cmd;
        if (cmd == "join") {
            if (!open() || !mutex->Wait(1000)) {
                Say("failed");
                continue;
            }
            SetByte(*group, 1, static_cast<uint8_t>(Byte(*group, 1) + 1));
            mutex->Release();
            joined = true;
            Say("joined");
        } else if (cmd == "m" && open()) {
            Say(std::to_string(Byte(*group, 0)) + " " + std::to_string(Byte(*group, 1)));
        } else if (cmd == "id") {
            size_t size = 0;
            line >> name >> size;
            auto block = SharedMapping::Open("MemGrp" + name, size);
            Say(block ? std::to_string(Byte(*block, 1)) : "failed");
            if (block) blocks.push_back(std::move(block));
        } else if ((cmd == "lock" || cmd == "unlock") && line >> name) {
            std::unique_ptr<SharedMutex>& m = varMutexes[name];
            if (!m) m = SharedMutex::Open("MutGrp" + name);
            if (!m) {
                Say("failed");
            } else if (cmd == "lock") {
                Say(m->Wait(1000) ? "locked" : "busy");
            } else {
                m->Release();
                Say("unlocked");
            }
        } else if (cmd == "lock" && open()) {
            locked = mutex->Wait(1000);
            Say(locked ? "locked" : "busy");
        } else if (cmd == "poke" && open()) {
            size_t at = 0;
            int value = 0;
            line >> at >> value;
            if (!line || at >= kGroupSize || value < 0 || value > 255) {
                Say("error");
                continue;
            }
            SetByte(*group, at, static_cast<uint8_t>(value));
            Say("poked");
        } else if (cmd == "unlock" && mutex) {
            if (locked) mutex->Release();
            locked = false;
            Say("unlocked");
        } else if (cmd == "q") {
            break;
        } else {
            Say("error");
        }
    }
    if (joined && (locked || mutex->Wait(1000))) {
        if (Byte(*group, 1) > 0) SetByte(*group, 1, static_cast<uint8_t>(Byte(*group, 1) - 1));
        mutex->Release();
    }
    return 0;
}
