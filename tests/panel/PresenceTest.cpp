// Whether the panel counts a driver as there: the master mark and a
// heartbeat that has moved within the last few seconds, on a clock of the
// test's own, across the wraps of the heartbeat and of the tick count.

#include "panel/frames/common/KXG5_Presence.h"
#include "platform/fake/ManualTickClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// Taken from the class so that the edge cases follow it: kStill - 1 ms after the last movement
// still counts as present, kStill ms does not. The fixed times, such as 10000 in the heart that
// never moves, hold only while it is at most 10000.
constexpr uint32_t kStill = TKXGF5_Presence::kStillMs;
// A wrapping heartbeat steps from the largest value to the smallest, so a beat has to count by
// being different, not by being greater.
constexpr int32_t kMaxBeat = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinBeat = std::numeric_limits<int32_t>::min();

// One call of Update: its three arguments, then the answer expected from it.
struct Reading {
    bool marked;
    int32_t beat;
    uint32_t now;
    bool present;
};

// The readings build on each other, so their order matters: each answer depends on the beats and
// marks before it.
struct Case {
    std::string name;
    std::vector<Reading> readings;
};

TEST(Presence, FollowsTheMarkAndAMovingHeartbeat)
{
    // Adding 2000 passes the end of the 32-bit count and gives 499, so the age of a beat must come
    // from unsigned subtraction.
    const uint32_t nearWrap = 0xFFFFFFFFu - 1500u;
    const std::vector<Case> cases = {
        {"no mark", {{false, 0, 0, false}, {false, 1, 1000, false}}},
        {"a beating driver", {{true, 5, 0, true}, {true, 6, 1000, true}, {true, 7, 2000, true}, {true, 8, 3000, true}}},
        {"a mark first seen counts as a beat",
         {{true, 5, 0, true}, {true, 5, kStill - 1, true}, {true, 5, kStill, false}}},
        {"a heart that stops",
         {{true, 1, 0, true}, {true, 2, 1000, true}, {true, 2, 1000 + kStill - 1, true},
          {true, 2, 1000 + kStill, false}, {true, 2, 60000, false}}},
        {"and goes on", {{true, 1, 0, true}, {true, 1, 30000, false}, {true, 2, 31000, true}, {true, 3, 32000, true}}},
        {"a mark with a heart that never moves", {{true, 9, 0, true}, {true, 9, 10000, false}, {true, 9, 100000, false}}},
        {"the heartbeat wraps",
         {{true, kMaxBeat - 1, 0, true}, {true, kMaxBeat, 1000, true}, {true, kMinBeat, 2000, true},
          {true, kMinBeat, 2000 + kStill, false}}},
        {"the tick count wraps",
         {{true, 1, nearWrap, true}, {true, 2, nearWrap + 1000, true}, {true, 3, nearWrap + 2000, true},
          {true, 3, nearWrap + 2000 + kStill - 1, true}, {true, 3, nearWrap + 2000 + kStill, false}}},
        {"a lost mark forgets; a new one counts from when it is seen",
         {{true, 4, 0, true}, {true, 4, kStill, false}, {false, 4, kStill + 1000, false},
          {true, 4, kStill + 2000, true}, {true, 4, 2 * kStill + 2000, false}}},
        {"a driver that restarts from 0", {{true, 40, 0, true}, {true, 0, 1000, true}, {true, 1, 2000, true}}},
    };
    // Never moved on here; the time of each reading goes in through Update.
    platform::ManualTickClock clock;
    for (const Case& c : cases) {
        // A new one for each case, so that no beat or mark carries over from the case before.
        TKXGF5_Presence presence(clock);
        for (size_t i = 0; i < c.readings.size(); ++i) {
            const Reading& r = c.readings[i];
            EXPECT_EQ(presence.Update(r.marked, r.beat, r.now), r.present) << c.name << ", reading " << i;
        }
    }
}

}  // namespace
}  // namespace tavrel
