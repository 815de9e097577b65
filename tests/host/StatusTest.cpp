/*
 * Tests how the status component answers a panel through shared variables: command counters,
 * priority requests and the heartbeat. A test writes a variable through the panel's view or calls
 * the component directly, runs the manager's poll by hand, then reads the panel's view again.
 * Changes travel only with those polls, so their number and place in a test matter. A fake process
 * priority records what the component asks for and can refuse the high level.
 */
#include "driver/host/KX5_Status.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tavrel;

namespace {

// The driver's status component, master of its group, and a panel's view of
// the same variables created in the same process. Polls are run by hand.
class StatusFixture : public ::testing::Test {
protected:
    // The component and the panel's variables exist before the manager becomes active, so the two
    // polls at the end start from a complete set and each test begins with no announcement
    // pending.
    void SetUp() override
    {
        status_ = std::make_unique<TKX5_Status>(priority_);
        for (const char* name : {"Save", "Load", "Terminate", "Reset", "HeartBeat", "LogRecord", "LogPlay", "LogStop",
                                 "ReqPriorityLevel", "PriorityLevel"})
            panel_[name] = panelPoly_.AddItem("Status", name, "Int", 1, nullptr, nullptr, false);
        panel_["Dirty"] = panelPoly_.AddItem("Status", "Dirty", "Bool", 1, nullptr, nullptr, false);
        manager_.SetMaster(true);
        manager_.SetActive(true);
        ASSERT_TRUE(manager_.GetActive());
        Poll();  // the first poll flushes the component's initial values,
        Poll();  // the second delivers their announcements
    }
    // Sharing stops here, while the variables and the component still exist; the members are
    // destroyed only afterwards.
    void TearDown() override { manager_.SetActive(false); }

    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    TShareVarBase& Panel(const std::string& name) { return *panel_.at(name); }

    // The manager is given this executor's address, so the executor is declared first and
    // destroyed last.
    platform::ManualExecutor exec_;
    platform::FakeProcessPriority priority_;
    std::unique_ptr<TKX5_Status> status_;
    TShareVarPoly panelPoly_;
    std::map<std::string, TShareVarBase*> panel_;
    TShareManager manager_{&exec_};
};

// All handlers are installed before the first command, so a counter wired to the wrong event shows
// up as a wrong name or a wrong sum.
TEST_F(StatusFixture, EveryCommandCounterFiresItsEventOnceAndReturnsToZero)
{
    struct Case {
        const char* counter;
        // A pointer to member lets one loop install a handler on each of the events.
        TNotifyEvent TKX5_Status::*event;
    };
    const Case cases[] = {
        {"Save", &TKX5_Status::OnSave},           {"Load", &TKX5_Status::OnLoad},
        {"Terminate", &TKX5_Status::OnTerminate}, {"Reset", &TKX5_Status::OnReset},
        {"LogRecord", &TKX5_Status::OnLogRecord}, {"LogPlay", &TKX5_Status::OnLogPlay},
        {"LogStop", &TKX5_Status::OnLogStop},
    };
    std::map<std::string, int> fired;
    for (const auto& c : cases) {
        // The handler outlives this pass of the loop, so it captures its own copy of the name.
        const std::string name = c.counter;
        (*status_).*c.event = [&fired, name, this](TObject* sender) {
            EXPECT_EQ(sender, status_.get());
            ++fired[name];
        };
    }
    int total = 0;
    for (const auto& c : cases) {
        // Incremented twice before the driver polls: one action.
        Panel(c.counter).SetValueInt(1);
        Panel(c.counter).SetValueInt(2);
        Poll();
        Poll();  // the echo of the write-back finds 0
        ++total;
        EXPECT_EQ(Panel(c.counter).ValueInt(), 0) << c.counter;
        EXPECT_EQ(fired[c.counter], 1) << c.counter;
        // With one firing per finished case the sum equals total: after Terminate, the third case,
        // it must be 3. A command that also fired another's event would make it 4.
        int sum = 0;
        for (const auto& [name, n] : fired) sum += n;
        EXPECT_EQ(sum, total) << "only " << c.counter << " fired";
    }
}

// No event is assigned here, so the return to 0 can't depend on a handler having run.
TEST_F(StatusFixture, ACounterWithoutHandlerIsStillCleared)
{
    Panel("Reset").SetValueInt(5);
    Poll();
    EXPECT_EQ(Panel("Reset").ValueInt(), 0);
}

TEST_F(StatusFixture, APriorityRequestIsClampedAndTheLevelInForcePublished)
{
    struct Case {
        int request;
        bool refuseHigh;
        int applied;
        int published;
    };
    // Requests are limited to 0 and 1: 7 is applied as 1 and -3 as 0. In the last case 1 still
    // reaches the process priority, but 0 stays in force and is published.
    const Case cases[] = {
        {1, false, 1, 1}, {0, false, 0, 0}, {7, false, 1, 1}, {-3, false, 0, 0},
        // Refused: what is in force is published, never the request.
        {1, true, 1, 0},
    };
    for (const auto& c : cases) {
        priority_.SetRefuseHigh(c.refuseHigh);
        // The fake's list grows over the cases, so the count before the request shows that exactly
        // one was added.
        const size_t before = priority_.Requests().size();
        testing::internal::CaptureStderr();
        Panel("ReqPriorityLevel").SetValueInt(c.request);
        Poll();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(priority_.Requests().size(), before + 1) << "request " << c.request;
        EXPECT_EQ(priority_.Requests().back(), c.applied) << "request " << c.request;
        EXPECT_EQ(Panel("PriorityLevel").ValueInt(), c.published) << "request " << c.request;
        // Checked both ways: a refusal must be reported on stderr, and an accepted request must
        // not mention one.
        EXPECT_EQ(err.find("refused") != std::string::npos, c.refuseHigh) << err;
    }
}

// The second beat publishes true over true and must still call OnChange, which gives the 2 changes
// expected below.
TEST_F(StatusFixture, TheHeartBeatCountsAndPublishesTheDirtyFlagEveryTime)
{
    int dirtyChanges = 0;
    panel_["Dirty"]->OnChange = [&](TObject*) { ++dirtyChanges; };
    manager_.SetDirty(true);
    status_->DoHeartBeat();
    Poll();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 1);
    EXPECT_TRUE(Panel("Dirty").ValueBool());
    status_->DoHeartBeat();
    Poll();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 2);
    EXPECT_EQ(dirtyChanges, 2) << "published even when unchanged";
    manager_.SetDirty(false);
    status_->DoHeartBeat();
    Poll();
    EXPECT_FALSE(Panel("Dirty").ValueBool());
}

// INT32_MAX + 1 is undefined for a signed int, so the count has to go on at INT32_MIN by a defined
// route.
TEST_F(StatusFixture, TheHeartBeatWrapsInsteadOfOverflowing)
{
    Panel("HeartBeat").SetValueInt(INT32_MAX);
    status_->DoHeartBeat();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), INT32_MIN);
}

}  // namespace
