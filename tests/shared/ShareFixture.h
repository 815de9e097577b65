#pragma once

// In-process tests of the shared-variable library with real named objects in
// the case's own runtime directory. The executor is never pumped unless a test
// says so, so the poll thread's polls do not run: tests call DoPoll by hand.

#include "platform/NamedObjects.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarPoly.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::test {

class ShareTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (TShareManBase* m = TShareManBase::Existing()) m->SetActive(false);
        poly.reset();
        delete TShareManBase::Existing();
    }

    static TShareManBase* Man() { return TShareManBase::GetShareManBase(); }

    TShareVarBase* Add(const std::string& sec, const std::string& name, const std::string& type, int count = 1)
    {
        return poly->AddItem(sec, name, type, count, nullptr, nullptr, true);
    }

    // Counts the change events of v into *changes.
    TShareVarBase* AddCounted(const std::string& sec, const std::string& name, const std::string& type, int* changes,
                              int count = 1)
    {
        return poly->AddItem(sec, name, type, count, [changes](TObject*) { ++*changes; }, nullptr, true);
    }

    void Activate(bool master)
    {
        Man()->SetExecutor(&exec);
        if (master) Man()->SetMaster(true);
        Man()->SetActive(true);
    }

    // "Test"/"V", two Int elements whose change events count into *changes,
    // shared in the given role and polled once. Returns the variable's block
    // as another process maps it (null if that fails).
    std::unique_ptr<platform::SharedMapping> ShareTwoCounted(TShareVarBase*& v, int* changes, bool master)
    {
        v = AddCounted("Test", "V", "Int", changes, 2);
        Activate(master);
        Poll();
        return platform::SharedMapping::Open("MemGrpTestVInt2", 10);
    }

    static void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }

    static std::vector<uint8_t> FileBytes(const std::string& name)
    {
        std::ifstream in(RuntimeDir() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool FileExists(const std::string& name) { return std::filesystem::exists(RuntimeDir() / name); }

    platform::ManualExecutor exec;
    std::unique_ptr<TShareVarPoly> poly = std::make_unique<TShareVarPoly>();
};

// How long fn takes; tests bound single accesses with it, generously.
template <typename Fn>
std::chrono::milliseconds Timed(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

inline int32_t WriteIndexOf(const uint8_t* group)
{
    return static_cast<int32_t>(uint32_t(group[4]) | uint32_t(group[5]) << 8 | uint32_t(group[6]) << 16 |
                                uint32_t(group[7]) << 24);
}

inline void PlantWriteIndex(uint8_t* group, int32_t w)
{
    const auto u = static_cast<uint32_t>(w);
    group[4] = static_cast<uint8_t>(u);
    group[5] = static_cast<uint8_t>(u >> 8);
    group[6] = static_cast<uint8_t>(u >> 16);
    group[7] = static_cast<uint8_t>(u >> 24);
}

}  // namespace tavrel::test
