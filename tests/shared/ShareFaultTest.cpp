// Faults within one process: busy mutexes, handlers that throw, handlers that
// end sharing or destroy what is polling them.

#include "shared/WaitBudget.h"
#include "tests/shared/ShareFixture.h"
#include "tests/support/MutexWord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// Holds a named mutex from another thread, as a stuck peer would.
class Holder {
public:
    explicit Holder(std::string name)
        : thread_([this, name = std::move(name)] {
              auto m = platform::SharedMutex::Open(name);
              const bool held = m && m->Wait(1000);
              std::unique_lock lk(mu_);
              held_ = held;
              ready_ = true;
              cv_.notify_all();
              cv_.wait(lk, [&] { return done_; });
              if (held) m->Release();
          })
    {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return ready_; });
    }
    ~Holder() { Let(); }
    bool Held() const { return held_; }
    void Let()
    {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    bool held_ = false;
    bool done_ = false;
    std::thread thread_;
};

// An access gives up after its one-second budget; the bound leaves room for
// a loaded machine and still fails one that waits for ever or once per mutex.
constexpr auto kAccessBound = 4000ms;

// In either role: a write met by a busy mutex is kept and answers reads, also
// once the mutex is free and before the poll writes it out (a slave, which
// otherwise reads the block, must not take the block's older value over it).
// A slave's group here has no master, so nothing is announced.
TEST_F(ShareTest, BusyVariableMutexAnswersLocallyAndRetriesTheWrite)
{
    struct Case {
        const char* what;
        bool master;
        int announced;
    };
    const Case cases[] = {{"master", true, 1}, {"slave", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poly = std::make_unique<TShareVarPoly>();
        int changes = 0;
        TShareVarBase* v = nullptr;
        auto block = ShareTwoCounted(v, &changes, c.master);
        ASSERT_TRUE(block);
        std::optional<Holder> holder(std::in_place, "MutGrpTestVInt2");
        ASSERT_TRUE(holder->Held());

        EXPECT_LT(Timed([&] { v->SetValueIntA(1, 5); }), kAccessBound);
        EXPECT_TRUE(v->GetPendingWrite());
        EXPECT_EQ(block->Data()[6], 0) << "nothing written without the mutex";
        int32_t got = 0;
        EXPECT_LT(Timed([&] { got = v->GetValueIntA(1); }), kAccessBound);
        EXPECT_EQ(got, 5) << "the own copy answers";
        EXPECT_LT(Timed([] { Poll(); }), kAccessBound);
        EXPECT_TRUE(v->GetPendingWrite());

        block->Data()[2] = 9;  // element 0, written by the holder meanwhile
        holder.reset();
        EXPECT_EQ(v->GetValueIntA(1), 5) << "the kept write answers until it goes out, not the block's older value";
        Poll();
        EXPECT_FALSE(v->GetPendingWrite());
        EXPECT_EQ(block->Data()[6], 5);
        EXPECT_EQ(block->Data()[2], 9) << "only the element that waited is written";
        Poll();
        EXPECT_EQ(changes, c.announced);
        block.reset();
        Man()->SetActive(false);
        Man()->SetMaster(false);
    }
}

// A write kept for a retry because its mutex was busy, then either written out
// by the poll or superseded by another write of the same element once the
// mutex is free, before that poll: the element's change is announced once if
// either write was signalled, and not at all if neither was.
TEST_F(ShareTest, AWriteKeptForARetryIsAnnouncedOnceIfSignalled)
{
    enum Later { none, silent, signalled };
    struct Case {
        const char* what;
        bool keptSignalled;
        Later later;
        int announced;
    };
    const Case cases[] = {
        {"a signalled write retried by the poll", true, none, 1},
        {"a silent write retried by the poll", false, none, 0},
        {"a signalled write superseded by a silent one", true, silent, 1},
        {"a signalled write superseded by a signalled one", true, signalled, 1},
        {"a silent write superseded by a signalled one", false, signalled, 1},
        {"a silent write superseded by a silent one", false, silent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poly = std::make_unique<TShareVarPoly>();
        int changes = 0;
        TShareVarBase* v = nullptr;
        auto block = ShareTwoCounted(v, &changes, true);
        ASSERT_TRUE(block);
        {
            Holder holder("MutGrpTestVInt2");
            ASSERT_TRUE(holder.Held());
            if (c.keptSignalled) v->SetValueIntA(1, 5);
            else v->SetValueIntXA(1, 5);
            ASSERT_TRUE(v->GetPendingWrite());
            ASSERT_EQ(block->Data()[6], 0) << "nothing written without the mutex";
        }
        int32_t last = 5;
        if (c.later != none) {
            last = 6;
            if (c.later == signalled) v->SetValueIntA(1, 6);
            else v->SetValueIntXA(1, 6);
            EXPECT_EQ(block->Data()[6], 6) << "the later write goes straight out";
            EXPECT_FALSE(v->GetPendingWrite()) << "nothing is left for the retry";
        }
        Poll();
        Poll();
        EXPECT_FALSE(v->GetPendingWrite());
        EXPECT_EQ(block->Data()[6], last);
        EXPECT_EQ(changes, c.announced);
        block.reset();
        Man()->SetActive(false);
        Man()->SetMaster(false);
    }
}

// Two elements kept for a retry, and one of them superseded once the mutex is
// free: the other still goes out at the poll.
TEST_F(ShareTest, ASupersededKeptWriteLeavesTheOtherElementsRetry)
{
    int changes = 0;
    TShareVarBase* v = nullptr;
    auto block = ShareTwoCounted(v, &changes, true);
    ASSERT_TRUE(block);
    {
        Holder holder("MutGrpTestVInt2");
        ASSERT_TRUE(holder.Held());
        v->SetValueIntA(0, 5);
        v->SetValueIntA(1, 6);
        ASSERT_EQ(block->Data()[2], 0) << "nothing written without the mutex";
    }
    v->SetValueIntA(1, 7);
    EXPECT_TRUE(v->GetPendingWrite()) << "element 0 still waits";
    Poll();
    Poll();
    EXPECT_FALSE(v->GetPendingWrite());
    EXPECT_EQ(block->Data()[2], 5);
    EXPECT_EQ(block->Data()[6], 7);
    EXPECT_EQ(changes, 2) << "the superseding write and the retry";
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A variable's mutex held for good, by a holder that never lets go or by a
// lock word naming a thread that does not exist: the first access waits and
// gives up; every later one, of either variable of that identity, only tries,
// so the sixteen that follow take less in all than that one wait (waiting at
// each access or poll made them take eleven seconds). Once the mutex is free
// the writes kept meanwhile go out and are announced.
TEST_F(ShareTest, AStuckVariableMutexCostsOneWaitInAll)
{
    struct Case {
        const char* name;
        std::function<void(std::optional<Holder>&)> stick;
        std::function<void(std::optional<Holder>&)> free;
    };
    const Case cases[] = {
        {"a holder that never lets go",
         [](std::optional<Holder>& h) {
             h.emplace("MutGrpTestVInt1");
             ASSERT_TRUE(h->Held());
         },
         [](std::optional<Holder>& h) { h.reset(); }},
        {"a lock word naming no thread",
         [](std::optional<Holder>&) { ASSERT_TRUE(PlantMutexWord("MutGrpTestVInt1", kNoSuchThread)); },
         [](std::optional<Holder>&) { ASSERT_TRUE(PlantMutexWord("MutGrpTestVInt1", 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poly = std::make_unique<TShareVarPoly>();
        int changes = 0;
        TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
        TShareVarBase* twin = Add("Test", "V", "Int");
        TShareVarBase* other = Add("Test", "W", "Int");
        Activate(true);
        Poll();
        auto block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
        ASSERT_TRUE(block);
        std::optional<Holder> holder;
        c.stick(holder);

        ::testing::internal::CaptureStderr();
        const auto first = Timed([&] { v->SetValueInt(5); });
        const auto later = Timed([&] {
            EXPECT_EQ(twin->ValueInt(), 0) << "the own copy answers";
            for (int i = 0; i < 5; ++i) {
                twin->SetValueInt(3 + i);
                other->SetValueInt(i);
                Poll();
            }
            EXPECT_EQ(v->ValueInt(), 5);
        });
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(later, first) << "the accesses after the give-up took " << later.count() << " ms, the wait "
                                << first.count() << " ms";
        EXPECT_EQ(Occurrences(said, "MutGrpTestVInt1 is held by another process"), 1u) << said;
        EXPECT_EQ(block->Data()[2], 0) << "nothing written without the mutex";
        EXPECT_TRUE(v->GetPendingWrite());
        EXPECT_TRUE(twin->GetPendingWrite());
        EXPECT_EQ(other->ValueInt(), 4) << "other variables are not held up";

        c.free(holder);
        ::testing::internal::CaptureStderr();
        Poll();
        Poll();
        EXPECT_EQ(Occurrences(::testing::internal::GetCapturedStderr(), "MutGrpTestVInt1 is free again"), 1u);
        EXPECT_FALSE(v->GetPendingWrite());
        EXPECT_FALSE(twin->GetPendingWrite());
        EXPECT_EQ(block->Data()[2], 7) << "the newest write";
        EXPECT_EQ(v->ValueInt(), 7);
        EXPECT_EQ(changes, 2) << "both variables' kept writes are announced";
        block.reset();
        Man()->SetActive(false);
        Man()->SetMaster(false);
    }
}

// Two mutexes held in one access: the first wait takes the whole budget and
// gives up on its holder; the second cannot wait at all, which says nothing of
// its holder, so that mutex is not given up on and its write goes out once it
// is free, without a word about it.
TEST_F(ShareTest, AMutexMetWithTheBudgetSpentIsNotGivenUpOn)
{
    TShareVarBase* v = Add("Test", "V", "Int");
    TShareVarBase* w = Add("Test", "W", "Int");
    Activate(true);
    Poll();
    auto block = platform::SharedMapping::Open("MemGrpTestWInt1", 6);
    ASSERT_TRUE(block);
    std::optional<Holder> holdV(std::in_place, "MutGrpTestVInt1");
    std::optional<Holder> holdW(std::in_place, "MutGrpTestWInt1");
    ASSERT_TRUE(holdV->Held() && holdW->Held());

    ::testing::internal::CaptureStderr();
    {
        WaitBudget access;
        v->SetValueInt(5);
        w->SetValueInt(6);
    }
    holdW.reset();
    Poll();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "MutGrpTestVInt1 is held by another process"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "MutGrpTestWInt1"), 0u) << said;
    EXPECT_FALSE(w->GetPendingWrite());
    EXPECT_EQ(block->Data()[2], 6);
    holdV.reset();
    block.reset();
}

TEST_F(ShareTest, BusyGroupMutexDefersAnnouncementsAndFailsActivation)
{
    int changes = 0;
    TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
    {
        Holder holder("MutGrp");
        int events = 0;
        v->OnActiveChange = [&](TObject*) { ++events; };
        EXPECT_LT(Timed([&] { Activate(true); }), kAccessBound);
        EXPECT_FALSE(Man()->GetActive());
        EXPECT_EQ(events, 0);
        v->OnActiveChange = nullptr;
    }
    Activate(true);
    ASSERT_TRUE(Man()->GetActive());
    Poll();
    {
        Holder holder("MutGrp");
        EXPECT_LT(Timed([&] { v->SetValueInt(3); }), kAccessBound);
        EXPECT_FALSE(v->GetPendingWrite()) << "the value is in the block; only the announcement waits";
        EXPECT_LT(Timed([] { Poll(); }), kAccessBound);
        EXPECT_EQ(changes, 0);
    }
    Poll();
    EXPECT_EQ(changes, 1) << "the owed announcement went out at the next poll";
}

// The programs try to join again once a second while the group stays locked.
// One stuck holder costs one wait in all: the attempts after the first only
// try, so that they hold up neither the panel's window nor the driver's ticks
// (ten attempts that each waited the full second would take ten seconds).
TEST_F(ShareTest, AttemptsToJoinALockedGroupWaitOnceInAll)
{
    Add("Test", "V", "Int");
    Holder holder("MutGrp");
    ASSERT_TRUE(holder.Held());
    ::testing::internal::CaptureStderr();
    Activate(true);
    ASSERT_FALSE(Man()->GetActive());
    EXPECT_LT(Timed([] {
                  for (int attempt = 0; attempt < 10; ++attempt) Man()->SetActive(true);
              }),
              kAccessBound);
    EXPECT_FALSE(Man()->GetActive());
    holder.Let();
    Man()->SetActive(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Man()->GetActive()) << "the first attempt after the holder let go joins";
    EXPECT_TRUE(Man()->GetMaster());
    size_t failures = 0;
    for (size_t at = err.find("not joined"); at != std::string::npos; at = err.find("not joined", at + 1)) ++failures;
    EXPECT_EQ(failures, 11u) << "each failed attempt is said: " << err;
}

// A role left without unmarking, because the group was locked at the time,
// must stay correctable: the record keeps it taken and shows its holder gone.
TEST_F(ShareTest, ARoleLeftWhileTheGroupIsLockedIsCorrectedLater)
{
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master ? "master" : "slave");
        poly = std::make_unique<TShareVarPoly>();
        Add("Test", "V", "Int");
        // Another process holds the group, and so its role record, open.
        auto group = platform::SharedMapping::Open("MemGrp", 1032);
        auto live = platform::SharedMapping::Open("LiveGrp", 256);
        ASSERT_TRUE(group && live);
        Activate(master);
        ASSERT_TRUE(Man()->GetActive());
        {
            Holder holder("MutGrp");
            ::testing::internal::CaptureStderr();
            EXPECT_LT(Timed([] { Man()->SetActive(false); }), kAccessBound);
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(group->Data()[0], master ? 1 : 0) << "the mark could not be removed";
        EXPECT_EQ(group->Data()[1], master ? 0 : 1);

        // The next activation finds the role's holder gone and removes it.
        ::testing::internal::CaptureStderr();
        Man()->SetMaster(false);
        Activate(true);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Man()->GetMaster()) << "a master that left is not in the way";
        EXPECT_EQ(Man()->GetSlaveCount(), 0);
        Man()->SetActive(false);
        Man()->SetMaster(false);
        EXPECT_EQ(group->Data()[0], 0);
        live.reset();
        group.reset();
        poly.reset();
    }
}

TEST_F(ShareTest, AThrowingHandlerIsReportedAndPollingGoesOn)
{
    int others = 0;
    int polls = 0;
    TShareVarBase* a = poly->AddItem("Test", "Boom", "Int", 1, [](TObject*) { throw std::runtime_error("bad value"); },
                                     [&](TObject*) { ++polls; }, true);
    poly->AddItem("Test", "Boom", "Int", 1, [&](TObject*) { ++others; }, nullptr, true);
    Activate(true);
    Poll();
    a->SetValueInt(1);
    ::testing::internal::CaptureStderr();
    Poll();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Test/Boom"), std::string::npos) << err;
    EXPECT_NE(err.find("bad value"), std::string::npos) << err;
    EXPECT_EQ(others, 1) << "the next handler still runs";
    EXPECT_EQ(polls, 2);
    a->SetValueInt(2);
    ::testing::internal::CaptureStderr();
    Poll();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(others, 2);
}

TEST_F(ShareTest, DeactivatingInsideAChangeHandlerStopsDelivery)
{
    int later = 0;
    int polls = 0;
    TShareVarBase* a = poly->AddItem("Test", "A", "Int", 1, [](TObject*) { Man()->SetActive(false); },
                                     [&](TObject*) { ++polls; }, true);
    poly->AddItem("Test", "A", "Int", 1, [&](TObject*) { ++later; }, nullptr, true);
    Man()->SetOnMonitor([&](TObject*, int) { ++later; });
    Activate(true);
    Poll();
    polls = 0;
    a->SetValueInt(1);
    Poll();
    EXPECT_FALSE(Man()->GetActive());
    EXPECT_EQ(later, 0);
    EXPECT_EQ(polls, 0);
}

TEST_F(ShareTest, DestroyingEverythingInsideHandlersIsSurvived)
{
    // A change handler that destroys its own variable and every other, which
    // ends the manager in the middle of the poll.
    TShareVarBase* a = poly->AddItem("Test", "A", "Int", 1, [this](TObject*) { poly.reset(); }, nullptr, true);
    poly->AddItem("Test", "A", "Int", 1, [](TObject*) { ADD_FAILURE() << "delivered after destruction"; }, nullptr,
                  true);
    Activate(true);
    Poll();
    a->SetValueInt(1);
    Poll();
    EXPECT_EQ(TShareManBase::Existing(), nullptr);

    // The same from a poll handler.
    poly = std::make_unique<TShareVarPoly>();
    poly->AddItem("Test", "B", "Int", 1, nullptr, [this](TObject*) { poly.reset(); }, true);
    poly->AddItem("Test", "C", "Int", 1, nullptr, [](TObject*) { ADD_FAILURE() << "polled after destruction"; },
                  true);
    Activate(false);
    Poll();
    EXPECT_EQ(TShareManBase::Existing(), nullptr);
}

TEST_F(ShareTest, RealPollThreadStopsWhenAHandlerDeactivates)
{
    int changes = 0;
    int polls = 0;
    TShareVarBase* v = poly->AddItem(
        "Test", "V", "Int", 1,
        [&](TObject*) {
            ++changes;
            Man()->SetActive(false);
        },
        [&](TObject*) { ++polls; }, true);
    Activate(true);
    v->SetValueInt(1);  // pending: written out and announced by the first poll
    ASSERT_TRUE(exec.PumpUntil([&] { return changes > 0; }, 10s));
    EXPECT_FALSE(Man()->GetActive());
    const int stoppedAt = polls;
    exec.PumpFor(300ms);
    EXPECT_EQ(polls, stoppedAt) << "no poll after deactivation";
    EXPECT_EQ(changes, 1);
}

TEST_F(ShareTest, RealPollThreadSurvivesAThrowingPollHandler)
{
    int polls = 0;
    poly->AddItem("Test", "V", "Int", 1, nullptr, [&](TObject*) {
        ++polls;
        throw std::logic_error("poll trouble");
    }, true);
    Man()->SetInterval(10);
    Activate(false);  // a slave polls at the short interval
    ::testing::internal::CaptureStderr();
    const bool kept = exec.PumpUntil([&] { return polls >= 3; }, 10s);
    Man()->SetActive(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(kept);
    EXPECT_NE(err.find("Test/V"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavrel::test
