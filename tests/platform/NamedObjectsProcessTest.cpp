// Named objects between real processes: the test and one or more copies of
// named_helper, which open, hold, claim and lock objects as told and are then
// let go, killed or stopped.

#include "platform/NamedObjects.h"
#include "tests/platform/OpenObjects.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace tavrel::platform;
using tavrel::test::ObjectFiles;

namespace {

constexpr auto kStartTimeout = 30s;  // a sanitized helper starting on a busy machine
constexpr auto kExitTimeout = 20s;

// One running named_helper with a pipe to its standard input and one from its
// standard output. Never outlives the test: the destructor resumes and kills it.
class Helper : public tavrel::test::ChildProcess {
public:
    explicit Helper(const std::vector<std::string>& commands)
        : ChildProcess(tavrel::test::HelperDir() / "named_helper", commands,
                       tavrel::test::ChildStreams().PipeStdin().PipeStdout())
    {
    }

    bool Ready() { return ReadLine(kStartTimeout) == "ready"; }
    // Ends its "wait" and returns its exit code (128 + signal when killed, -1
    // when not ended in time).
    int Finish()
    {
        CloseStdin();
        return Wait(kExitTimeout);
    }
    int Kill()
    {
        Signal(SIGCONT);
        Signal(SIGKILL);
        return Wait(kExitTimeout);
    }
};

size_t SlotOf(Helper& h)
{
    const auto line = h.ReadLine(kStartTimeout);
    if (!line || line->rfind("slot ", 0) != 0) return SIZE_MAX;
    return std::stoul(line->substr(5));
}

// ---------------------------------------------------------------- mappings

TEST(NamedObjectsProcess, TwoProcessesSeeTheSameMappingBytes)
{
    Helper h({"map", "MemGrp", "1032", "set", "1031", "0xAB", "ready", "wait", "expect", "7", "0xCD"});
    ASSERT_TRUE(h.Started());
    auto m = SharedMapping::Open("MemGrp", 1032);
    ASSERT_TRUE(m);
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(m->Data()[1031], 0xAB);
    m->Data()[7] = 0xCD;
    EXPECT_EQ(h.Finish(), 0) << "the helper sees the byte written here";
    EXPECT_EQ(ObjectFiles(), std::vector<std::string> {"MemGrp"}) << "still held here";
}

TEST(NamedObjectsProcess, AfterEveryoneClosedTheNextOpenStartsFromZeros)
{
    {
        Helper h({"map", "MemGrp", "16", "set", "3", "9", "mutex", "MutGrp", "lock", "unlock", "ready", "wait"});
        ASSERT_TRUE(h.Started());
        ASSERT_TRUE(h.Ready());
        auto m = SharedMapping::Open("MemGrp", 16);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Data()[3], 9);
        m.reset();
        EXPECT_EQ(h.Finish(), 0);
    }
    EXPECT_TRUE(ObjectFiles().empty()) << "the last closer removes every object file";

    auto m = SharedMapping::Open("MemGrp", 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Data()[3], 0);
}

TEST(NamedObjectsProcess, AKilledLastHolderLeavesNothingTheNextOpenerSees)
{
    Helper h({"map", "MemGrp", "16", "set", "0", "1", "set", "15", "0xFF", "ready", "wait"});
    ASSERT_TRUE(h.Started());
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(h.Kill(), 128 + SIGKILL);
    EXPECT_EQ(ObjectFiles(), std::vector<std::string> {"MemGrp"}) << "a killed holder cannot remove its file";

    auto m = SharedMapping::Open("MemGrp", 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Data()[0], 0);
    EXPECT_EQ(m->Data()[15], 0);
}

TEST(NamedObjectsProcess, OpenersAndClosersRacingNeverResetAHeldMapping)
{
    auto held = SharedMapping::Open("MemGrp", 64);
    ASSERT_TRUE(held);
    held->Data()[9] = 0x5A;
    std::vector<std::unique_ptr<Helper>> churners;
    for (int i = 0; i < 3; ++i) {
        churners.push_back(std::make_unique<Helper>(std::vector<std::string> {
            "churn", "MemGrp", "64", "9", "0x5A", "200",
            "churn", "MemOnlyTheirs", "8", "0", "0", "200"}));
        ASSERT_TRUE(churners.back()->Started());
    }
    for (auto& h : churners) EXPECT_EQ(h->Finish(), 0);
    EXPECT_EQ(held->Data()[9], 0x5A);
    EXPECT_EQ(ObjectFiles(), std::vector<std::string> {"MemGrp"});
}

TEST(NamedObjectsProcess, AnotherSizeIsRefusedWhileAnotherProcessHoldsTheObject)
{
    Helper h({"map", "MemGrpTestXInt1", "6", "ready", "wait"});
    ASSERT_TRUE(h.Started());
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(SharedMapping::Open("MemGrpTestXInt1", 10), nullptr);
    EXPECT_EQ(h.Finish(), 0);
    EXPECT_TRUE(SharedMapping::Open("MemGrpTestXInt1", 10));
}

// ---------------------------------------------------------------- mutexes

TEST(NamedObjectsProcess, AMutexWhoseOwnerWasKilledIsTakenOver)
{
    Helper h({"mutex", "MutGrpStatusSaveInt1", "lock", "ready", "wait"});
    ASSERT_TRUE(h.Started());
    ASSERT_TRUE(h.Ready());
    auto m = SharedMutex::Open("MutGrpStatusSaveInt1");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->Wait(20));

    h.Kill();
    EXPECT_TRUE(m->Wait(1000)) << "owner dead: held";
    m->Release();

    // Made consistent again: the next process uses it as usual.
    Helper next({"mutex", "MutGrpStatusSaveInt1", "lock", "unlock", "lock"});
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(next.Finish(), 0);
    EXPECT_TRUE(m->Wait(1000));
    m->Release();
}

TEST(NamedObjectsProcess, AStoppedOwnerMakesTheWaitTimeOutHoldingNothing)
{
    Helper h({"mutex", "MutGrp", "lock", "ready", "wait"});
    ASSERT_TRUE(h.Started());
    ASSERT_TRUE(h.Ready());
    h.Signal(SIGSTOP);
    auto m = SharedMutex::Open("MutGrp");
    ASSERT_TRUE(m);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m->Wait(1000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 990ms) << "waited out its time";
    m->Release();  // obtained nothing, so frees nothing
    EXPECT_FALSE(m->Wait(0)) << "the stopped owner still holds it";

    h.Kill();
    EXPECT_TRUE(m->Wait(1000));
    m->Release();
}

// ---------------------------------------------------------------- role record

TEST(NamedObjectsProcess, RolesOfAKilledProcessStayTakenButNotAlive)
{
    auto r = RoleRecord::Open("LiveGrp");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Claim(0, 0), 0u);

    Helper a({"role", "LiveGrp", "1", "255", "wait"});
    ASSERT_TRUE(a.Started());
    const size_t slotA = SlotOf(a);
    Helper b({"role", "LiveGrp", "1", "255", "wait"});
    ASSERT_TRUE(b.Started());
    const size_t slotB = SlotOf(b);
    Helper master({"role", "LiveGrp", "0", "0"});
    ASSERT_TRUE(master.Started());
    EXPECT_EQ(master.Finish(), 5) << "slot 0 is alive here";

    ASSERT_LT(slotA, RoleRecord::kSlots);
    ASSERT_LT(slotB, RoleRecord::kSlots);
    EXPECT_NE(slotA, slotB);
    EXPECT_NE(slotA, 0u);
    for (size_t s : {slotA, slotB}) EXPECT_TRUE(r->Taken(s) && r->Alive(s)) << "slot " << s;

    a.Kill();
    EXPECT_TRUE(r->Taken(slotA)) << "a killed process cannot clear its byte";
    EXPECT_FALSE(r->Alive(slotA)) << "but the kernel dropped its lock";
    EXPECT_TRUE(r->Alive(slotB));

    r->ClearTaken(slotA);
    EXPECT_FALSE(r->Taken(slotA));

    EXPECT_EQ(b.Finish(), 0);
    EXPECT_FALSE(r->Taken(slotB) || r->Alive(slotB)) << "a clean exit gives the slot back";
}

TEST(NamedObjectsProcess, ASlotWhoseHolderDiedIsClaimedAgain)
{
    Helper a({"role", "LiveGrp", "1", "1", "wait"});
    ASSERT_TRUE(a.Started());
    ASSERT_EQ(SlotOf(a), 1u);
    auto r = RoleRecord::Open("LiveGrp");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Claim(1, 1), std::nullopt);
    a.Kill();
    EXPECT_TRUE(r->Taken(1));
    EXPECT_EQ(r->Claim(1, 1), 1u);
    EXPECT_TRUE(r->Taken(1) && r->Alive(1));

    Helper b({"role", "LiveGrp", "1", "1"});
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(b.Finish(), 5) << "held by this process now";
}

// ---------------------------------------------------------------- instance lock

TEST(NamedObjectsProcess, InstanceLockHasOneHolderAndIsFreedWhenItDies)
{
    EXPECT_FALSE(InstanceLockHeld("KX5_INST")) << "nobody holds it yet";
    Helper first({"instance", "KX5_INST", "ready", "wait"});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.Ready());
    EXPECT_TRUE(InstanceLockHeld("KX5_INST"));
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr);
    {
        Helper second({"instance", "KX5_INST"});
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.Finish(), 6);
    }

    first.Kill();
    EXPECT_FALSE(InstanceLockHeld("KX5_INST")) << "a dead holder holds nothing";
    auto mine = InstanceLock::TryAcquire("KX5_INST");
    EXPECT_TRUE(mine);
    Helper third({"instance", "KX5_INST"});
    ASSERT_TRUE(third.Started());
    EXPECT_EQ(third.Finish(), 6);
}

// A lock that cannot be used at all (its folder cannot exist) is held by
// nobody: a panel waiting for a stopped driver to let go of it would else
// wait for nothing.
TEST(NamedObjectsProcess, AnInstanceLockThatCannotBeUsedIsNotHeld)
{
    tavrel::test::ScopedEnv runtimeDir("TAVREL_RUNTIME_DIR");
    const std::filesystem::path file = tavrel::test::CaseDir() / "a-file";
    std::ofstream(file) << "not a folder";
    runtimeDir.Set((file / "run").string());
    std::string error;
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST", &error), nullptr);
    EXPECT_FALSE(error.empty()) << "the reason is told";
    EXPECT_FALSE(InstanceLockHeld("KX5_INST"));
}

// ---------------------------------------------------------------- stuck holders

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A process stopped while it holds the directory lock: the first open waits
// and gives up; every open and close after it only tries, so ten of them
// together take less than that one wait. The fault is said once, and once the
// holder is gone everything works again from clean objects.
TEST(NamedObjectsProcess, AStoppedHolderOfTheDirectoryLockStallsNoOpenOrClose)
{
    auto kept = SharedMapping::Open("MemKept", 8);
    ASSERT_TRUE(kept);
    kept->Data()[0] = 7;
    Helper holder({"flock", ".lock", "ready", "wait"});
    ASSERT_TRUE(holder.Ready());
    holder.Signal(SIGSTOP);

    ::testing::internal::CaptureStderr();
    auto since = [](std::chrono::steady_clock::time_point start) { return std::chrono::steady_clock::now() - start; };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SharedMapping::Open("MemA", 8), nullptr);
    const auto wait = since(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SharedMapping::Open("MemA", 8), nullptr);
        EXPECT_EQ(SharedMutex::Open("MutA"), nullptr);
        EXPECT_EQ(RoleRecord::Open("LiveA"), nullptr);
    }
    kept.reset();  // cannot take the census: closes, leaving the file behind
    const auto later = since(start);
    EXPECT_LT(later, wait) << "ten accesses after the give-up took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(later).count() << " ms";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "/.lock is held by another process"), 1u) << said;

    holder.Kill();
    ::testing::internal::CaptureStderr();
    auto again = SharedMapping::Open("MemKept", 8);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("free again"), std::string::npos);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Fresh());
    EXPECT_EQ(again->Data()[0], 0) << "the file left behind is reset by its next opener";
    EXPECT_TRUE(SharedMutex::Open("MutA"));
}

// ---------------------------------------------------------------- role record lifetime

// The record outlives its own holders while the group block lives, so that a
// process joining later still sees the roles of those that died.
TEST(NamedObjectsProcess, ARoleRecordKeepsTheRolesOfTheDeadUntilRemoved)
{
    {
        Helper master({"role", "LiveGrp", "0", "0", "wait"});
        ASSERT_TRUE(master.Started());
        ASSERT_EQ(SlotOf(master), 0u);
        master.Kill();
    }
    auto r = RoleRecord::Open("LiveGrp");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Taken(0)) << "opened with no holder, the record still shows the dead master";
    EXPECT_FALSE(r->Alive(0));
    r->ClearGone();
    EXPECT_FALSE(r->Taken(0));
    r.reset();
    EXPECT_EQ(ObjectFiles(), std::vector<std::string> {"LiveGrp"});
    RoleRecord::Remove("LiveGrp");
    EXPECT_TRUE(ObjectFiles().empty());
}

}  // namespace
