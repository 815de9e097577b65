// Real processes of one group: helper programs (share_helper) that join as
// master or slave, and this test process itself where it needs to time an
// access.

#include "platform/NamedObjects.h"
#include "shared/ShareBlocks.h"
#include "tests/support/HelperProcess.h"
#include "tests/shared/ShareFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // generous: a sanitized helper starting on a busy machine

std::unique_ptr<HelperProcess> StartHelper()
{
    auto p = std::make_unique<HelperProcess>((HelperDir() / "share_helper").string());
    if (!p->Started()) ADD_FAILURE() << "cannot start " << (HelperDir() / "share_helper");
    return p;
}

// Asks for "info" until the answer holds `want`; returns the last answer,
// which holds `want` only when it came in time.
std::string WaitInfo(HelperProcess& p, const std::string& want, std::chrono::milliseconds timeout = kWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last;
    do {
        const size_t before = p.CountLines("info ");
        p.Send("info");
        last = p.WaitLine("info ", kWait, before);
        if (last.find(want) != std::string::npos) return last;
        std::this_thread::sleep_for(10ms);  // paces the questions, not a wait for an outcome
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
}

// Waits until the helper has polled at least `more` times from now.
bool WaitPolls(HelperProcess& p, long more)
{
    auto ask = [&p] {
        const size_t before = p.CountLines("polls ");
        p.Send("polls");
        const std::string line = p.WaitLine("polls ", kWait, before);
        return line.empty() ? -1L : std::stol(line.substr(6));
    };
    const long start = ask();
    return WaitUntil([&] { return ask() >= start + more; }, kWait);
}

std::vector<std::string> ObjectFiles()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(RuntimeDir()))
        if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
    return names;
}

TEST(ShareProcesses, MasterAndSlaveShareIdentifiersAndSeeEveryWrite)
{
    auto slave = StartHelper();
    auto master = StartHelper();
    // The slave comes first: its blocks exist before any master numbers them.
    slave->Send("var Float Test Y 1");
    slave->Send("var Int Test X 1");
    slave->Send("var Int Test X 2");  // differs only in its count
    slave->Send("activate");
    ASSERT_NE(slave->WaitLine("active 1", kWait), "");
    slave->Send("set 1 0 4");  // announced to nobody: no master yet
    ASSERT_TRUE(slave->Sync());

    master->Send("var Int Test X 1");
    master->Send("var Float Test Y 1");
    master->Send("var Int Test OnlyMaster 1");
    master->Send("set 1 0 1.25");  // pending until the master's first poll
    master->Send("master");
    master->Send("activate");
    ASSERT_NE(master->WaitLine("active 1", kWait), "");

    EXPECT_NE(WaitInfo(*master, "ids=1,2,3").find("master=1 masters=1 slaves=1"), std::string::npos);
    EXPECT_NE(WaitInfo(*slave, "ids=2,1,0").find("master=0 masters=1 slaves=1"), std::string::npos);

    // The master's pending write reaches both at its first poll.
    EXPECT_EQ(slave->WaitLine("change 0", kWait), "change 0 1.25");
    EXPECT_EQ(master->WaitLine("change 1", kWait), "change 1 1.25");
    // The slave's early write is in the block.
    master->Send("get 0 0");
    EXPECT_EQ(master->WaitLine("value 0", kWait), "value 0 4");

    master->Send("set 0 0 11");
    EXPECT_EQ(slave->WaitLine("change 1", kWait), "change 1 11");
    EXPECT_EQ(master->WaitLine("change 0", kWait), "change 0 11");
    slave->Send("set 0 0 2.5");
    EXPECT_EQ(master->WaitLine("change 1", kWait, 1), "change 1 2.5");
    EXPECT_EQ(slave->WaitLine("change 0", kWait, 1), "change 0 2.5");

    // The count twin has a block of its own and is never announced.
    slave->Send("set 2 0 99");
    slave->Send("set 2 1 98");
    slave->Send("set 0 0 3.5");  // a marker that comes after it in the ring
    ASSERT_EQ(master->WaitLine("change 1", kWait, 2), "change 1 3.5");
    // The slave has polled past its own marker too: a change of the twin
    // would have come before it.
    ASSERT_EQ(slave->WaitLine("change 0", kWait, 2), "change 0 3.5");
    EXPECT_EQ(slave->CountLines("change 2"), 0u);
    master->Send("get 0 0");
    EXPECT_EQ(master->WaitLine("value 0", kWait, 1), "value 0 11");
    EXPECT_EQ(master->CountLines("change 0"), 1u);

    // Clean ends leave nothing behind.
    slave->Send("quit");
    master->Send("quit");
    EXPECT_EQ(slave->Wait(kWait), 0);
    EXPECT_EQ(master->Wait(kWait), 0);
    EXPECT_EQ(ObjectFiles(), std::vector<std::string>{});
}

TEST(ShareProcesses, ASecondMasterRunsAsSlave)
{
    auto first = StartHelper();
    first->Send("var Int Test X 1");
    first->Send("master");
    first->Send("activate");
    ASSERT_NE(first->WaitLine("active 1", kWait), "");

    auto second = StartHelper();
    second->Send("var Int Test X 1");
    second->Send("master");
    ASSERT_EQ(second->WaitLine("masterchange", kWait), "masterchange");
    second->Send("activate");
    ASSERT_NE(second->WaitLine("active 1", kWait), "");
    EXPECT_NE(WaitInfo(*second, "master=0").find("masters=1 slaves=1 ids=1"), std::string::npos);
    EXPECT_EQ(second->CountLines("masterchange"), 1u) << "no event when the role is refused";
    EXPECT_NE(WaitInfo(*first, "master=1").find("slaves=1"), std::string::npos);
}

TEST(ShareProcesses, ARestartedMasterRenumbersAndTheSlaveLosesNothing)
{
    auto slave = StartHelper();
    slave->Send("var Int Test X 1");
    slave->Send("var Int Test Y 1");
    slave->Send("activate");
    ASSERT_NE(slave->WaitLine("active 1", kWait), "");

    auto master = StartHelper();
    master->Send("var Int Test Y 1");
    master->Send("var Int Test X 1");
    master->Send("master");
    master->Send("activate");
    ASSERT_NE(master->WaitLine("active 1", kWait), "");
    for (int v = 1; v <= 3; ++v) master->Send("set 1 0 " + std::to_string(v));
    ASSERT_NE(slave->WaitLine("change 0 3", kWait), "");
    EXPECT_NE(WaitInfo(*slave, "ids=2,1").find("masters=1"), std::string::npos);
    master->Send("quit");
    ASSERT_EQ(master->Wait(kWait), 0);
    ASSERT_NE(WaitInfo(*slave, "masters=0").find("masters=0"), std::string::npos);
    ASSERT_TRUE(WaitPolls(*slave, 2)) << "the slave polls while there is no master";

    // The new master numbers afresh (Z first) and starts its ring at slot 0,
    // below the slave's read position.
    auto next = StartHelper();
    next->Send("var Int Test Z 1");
    next->Send("var Int Test Y 1");
    next->Send("var Int Test X 1");
    next->Send("master");
    next->Send("activate");
    ASSERT_NE(next->WaitLine("active 1", kWait), "");
    for (int v = 11; v <= 15; ++v) next->Send("set 2 0 " + std::to_string(v));
    ASSERT_NE(slave->WaitLine("change 0", kWait, 7), "") << "all five of the new master's changes arrive";
    ASSERT_TRUE(slave->Sync());
    EXPECT_EQ(slave->CountLines("change 0"), 8u);
    EXPECT_EQ(slave->CountLines("change 1"), 0u);
    EXPECT_NE(WaitInfo(*slave, "ids=3,2").find("masters=1"), std::string::npos);
}

TEST(ShareProcesses, AMutexOfAKilledHolderIsFreeAtOnce)
{
    struct Case {
        const char* name;
        bool keepOpen;  // the test holds the objects while the holder dies
    };
    for (const Case c : {Case{"taken over", true}, Case{"started afresh", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<platform::SharedMutex> mutex;
        std::unique_ptr<platform::SharedMapping> block;
        if (c.keepOpen) {
            mutex = platform::SharedMutex::Open("MutGrpTestVInt1");
            block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
            ASSERT_TRUE(mutex && block);
        }
        auto holder = StartHelper();
        holder->Send("var Int Test V 1");
        holder->Send("activate");
        holder->Send("set 0 0 77");
        holder->Send("hold MutGrpTestVInt1");
        ASSERT_EQ(holder->WaitLine("held", kWait), "held MutGrpTestVInt1 1");
        holder->Signal(SIGKILL);
        holder->Wait(kWait);
        if (!c.keepOpen) {
            mutex = platform::SharedMutex::Open("MutGrpTestVInt1");
            block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
            ASSERT_TRUE(mutex && block);
        }
        EXPECT_TRUE(mutex->Wait(1000)) << "the next wait succeeds within its second";
        EXPECT_EQ(block->Data()[2], c.keepOpen ? 77 : 0);
        mutex->Release();
    }
}

TEST(ShareProcesses, ANewMasterReplacesAKilledOneAndCountsAreCorrected)
{
    auto slave = StartHelper();
    slave->Send("var Int Test X 1");
    slave->Send("activate");
    auto doomedSlave = StartHelper();
    doomedSlave->Send("var Int Test X 1");
    doomedSlave->Send("activate");
    auto master = StartHelper();
    master->Send("var Int Test X 1");
    master->Send("master");
    master->Send("activate");
    ASSERT_NE(WaitInfo(*master, "slaves=2").find("slaves=2"), std::string::npos);
    master->Signal(SIGKILL);
    master->Wait(kWait);
    doomedSlave->Signal(SIGKILL);
    doomedSlave->Wait(kWait);

    auto next = StartHelper();
    next->Send("var Int Test X 1");
    next->Send("master");
    next->Send("activate");
    const std::string info = WaitInfo(*next, "active=1");
    EXPECT_NE(info.find("master=1 masters=1 slaves=1 ids=1"), std::string::npos) << info;
    next->Send("set 0 0 5");
    EXPECT_EQ(slave->WaitLine("change 0", kWait), "change 0 5");
    EXPECT_NE(WaitInfo(*slave, "masters=1 slaves=1").find("masters=1 slaves=1"), std::string::npos);
}

TEST_F(ShareTest, AStoppedHolderDelaysNoAccessBeyondASecond)
{
    TShareVarBase* v = Add("Test", "V", "Int");
    Activate(false);
    ASSERT_TRUE(TShareManBase::GetShareManBase()->GetActive());

    auto holder = StartHelper();
    holder->Send("hold MutGrpTestVInt1");
    holder->Send("hold MutGrp");
    ASSERT_EQ(holder->WaitLine("held MutGrpTestVInt1", kWait), "held MutGrpTestVInt1 1");
    ASSERT_EQ(holder->WaitLine("held MutGrp ", kWait), "held MutGrp 1");
    holder->Signal(SIGSTOP);

    // Each access gives up after its one-second budget. The bound leaves room
    // for a loaded machine and still fails an access that waits for ever or
    // spends a budget per mutex.
    const auto bound = 4000ms;
    TShareManBase* man = TShareManBase::GetShareManBase();
    EXPECT_LT(Timed([&] { v->ValueInt(); }), bound);
    EXPECT_LT(Timed([&] { v->SetValueInt(3); }), bound);
    EXPECT_EQ(v->ValueInt(), 3);
    EXPECT_LT(Timed([&] { man->DoPoll(nullptr); }), bound);
    EXPECT_LT(Timed([&] { man->SetActive(false); }), bound);
    EXPECT_FALSE(man->GetActive());
    EXPECT_LT(Timed([&] { man->SetActive(true); }), bound);
    EXPECT_FALSE(man->GetActive()) << "no activation without the group mutex";

    holder->Signal(SIGCONT);
    holder->Send("quit");
    EXPECT_EQ(holder->Wait(kWait), 0);
    man->SetActive(true);
    ASSERT_TRUE(man->GetActive());
    man->DoPoll(nullptr);
    EXPECT_FALSE(v->GetPendingWrite()) << "the write that waited went out";
}

// A peer stopped inside the group mutex: the first access that meets it
// spends its wait, the ones after only try, so a driver's steady writes and
// polls keep their pace (the bound is generous: ten accesses that each waited
// their full second would take far longer). What could not be announced goes
// out once the group is free.
TEST_F(ShareTest, AStuckGroupCostsOneWaitNotOnePerAccess)
{
    int changes = 0;
    TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
    Activate(true);
    TShareManBase* man = TShareManBase::GetShareManBase();
    ASSERT_TRUE(man->GetMaster());
    Poll();
    changes = 0;

    auto holder = StartHelper();
    holder->Send("hold MutGrp");
    ASSERT_EQ(holder->WaitLine("held MutGrp", kWait), "held MutGrp 1");
    holder->Signal(SIGSTOP);

    ::testing::internal::CaptureStderr();
    const auto spent = Timed([&] {
        for (int i = 1; i <= 10; ++i) {
            v->SetValueInt(i);
            man->DoPoll(nullptr);
        }
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(spent, 5s);
    const std::string stuck = "locked by another process beyond the wait";
    EXPECT_NE(said.find(stuck), std::string::npos) << said;
    EXPECT_EQ(said.find(stuck, said.find(stuck) + 1), std::string::npos) << "said once: " << said;
    EXPECT_EQ(changes, 0) << "nothing read from the ring while it is locked";

    holder->Signal(SIGCONT);
    holder->Send("quit");
    EXPECT_EQ(holder->Wait(kWait), 0);
    ::testing::internal::CaptureStderr();
    Poll();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("free again"), std::string::npos);
    EXPECT_GE(changes, 1) << "the owed announcements went out";
    EXPECT_EQ(v->ValueInt(), 10);
}

// A variable whose block cannot be opened says so, once, by name.
TEST_F(ShareTest, AVariableWithoutBlockSaysSoOnce)
{
    std::filesystem::create_directories(RuntimeDir() / "MemGrpTestVInt1");  // in the way of the block
    TShareVarBase* v = Add("Test", "V", "Int");
    ::testing::internal::CaptureStderr();
    Activate(true);
    TShareManBase* man = TShareManBase::GetShareManBase();
    man->SetActive(false);
    man->SetActive(true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(v->HasBlock());
    const std::string line = "shared variable Test/V: cannot open its block MemGrpTestVInt1";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << "said once: " << said;
}

// On a runtime file system too small for them (a small tmpfs), every
// variable fails to open its block for the one reason: said in one line, with
// the count and the reason, not once per variable; and once, however often
// the group is joined again.
TEST_F(ShareTest, VariablesWithoutBlockForOneCauseAreSaidInOneLine)
{
    const std::filesystem::path dir = CaseDir() / "small";
    SmallDisk disk(dir, 64 * 1024);
    if (!disk.Works()) GTEST_SKIP() << disk.Error() << " (needs the right to mount, as root has)";
    ScopedEnv own("TAVREL_RUNTIME_DIR");
    own.Set(dir.string());
    // The group's objects, made while there was room and held as by a peer
    // that came first.
    auto groupBlock = platform::SharedMapping::Open("MemGrp", shareblock::kGroupSize);
    auto groupMutex = platform::SharedMutex::Open("MutGrp");
    auto roles = platform::RoleRecord::Open("LiveGrp");
    ASSERT_TRUE(groupBlock && groupMutex && roles);
    ASSERT_TRUE(disk.Fill());
    constexpr int kVariables = 40;
    for (int i = 0; i < kVariables; ++i) Add("Test", "V" + std::to_string(i), "Int");

    ::testing::internal::CaptureStderr();
    Activate(true);
    ASSERT_TRUE(Man()->GetActive());
    Man()->SetActive(false);
    Man()->SetActive(true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(std::to_string(kVariables) + " variables cannot open their blocks"), std::string::npos) << said;
    EXPECT_NE(said.find(dir.string() + " has no room for new objects"), std::string::npos) << said;
}

}  // namespace
}  // namespace tavrel::test
