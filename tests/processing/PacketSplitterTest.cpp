/*
 * Checks how a packet is cut into an X part and a Y part without copying. Tests that feed data use
 * a Split, whose handlers log what the splitter fires, then read the log in firing order: X, Y,
 * then the whole packet. The log keeps borrowed pointers, so a packet has to outlive the checks
 * made on it.
 */
#include "driver/processing/KX5_PacketSplitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

struct Event {
    char which;
    int length;
    const uint8_t* data;
    TObject* sender;
};

struct Split {
    TKX5_PacketSplitter splitter;
    std::vector<Event> events;
    // The handlers capture this, so a Split must not be copied or moved once built.
    Split()
    {
        splitter.OnRawX = [this](TObject* s, int n, const uint8_t* d) { events.push_back({'X', n, d, s}); };
        splitter.OnRawY = [this](TObject* s, int n, const uint8_t* d) { events.push_back({'Y', n, d, s}); };
        splitter.OnRaw = [this](TObject* s, int n, const uint8_t* d) { events.push_back({'R', n, d, s}); };
    }
};

TEST(PacketSplitter, SplitsBetweenTheAxes)
{
    struct Case { int fixedA; int n; int lengthX; };
    // In these rows a fixed length applies when both axes get at least 4 bytes: 16 of 20 leaves 4
    // and is used, 17 leaves 3 and falls back to 20 / 2 = 10. An odd packet gives Y the extra
    // byte, as 9 splits into 4 and 5.
    const std::vector<Case> cases = {
        {0, 64, 32}, {0, 9, 4}, {40, 64, 40}, {40, 42, 21}, {1, 20, 10}, {3, 20, 10},
        {4, 20, 4}, {16, 20, 16}, {17, 20, 10}, {0, 2, 1}, {0, 3, 1},
    };
    for (const Case& c : cases) {
        Split s;
        s.splitter.SetFixedA(c.fixedA);
        std::unique_ptr<uint8_t[]> packet(new uint8_t[c.n]);
        s.splitter.Input(nullptr, c.n, packet.get());
        const std::string what = "FixedA " + std::to_string(c.fixedA) + ", " + std::to_string(c.n) + " bytes";
        ASSERT_EQ(s.events.size(), 3u) << what;
        EXPECT_EQ(s.events[0].which, 'X') << what;
        EXPECT_EQ(s.events[0].length, c.lengthX) << what;
        EXPECT_EQ(s.events[0].data, packet.get()) << what;
        EXPECT_EQ(s.events[1].which, 'Y') << what;
        EXPECT_EQ(s.events[1].length, c.n - c.lengthX) << what;
        EXPECT_EQ(s.events[1].data, packet.get() + c.lengthX) << what;
        EXPECT_EQ(s.events[2].which, 'R') << what;
        EXPECT_EQ(s.events[2].length, c.n) << what;
        for (const Event& e : s.events) {
            EXPECT_EQ(e.sender, &s.splitter) << what;
        }
    }
}

TEST(PacketSplitter, LengthZeroResetsShortPacketsFireNothing)
{
    const uint8_t packet[4] = {1, 2, 3, 4};
    struct Case { int n; const uint8_t* data; size_t events; };
    // Length 0 fires all three with null data even when a pointer came in; 1 byte, a negative
    // length, or 5 bytes without data fire none.
    for (const Case& c : {Case{0, packet, 3}, Case{0, nullptr, 3}, Case{1, packet, 0}, Case{5, nullptr, 0},
                          Case{-3, packet, 0}}) {
        Split s;
        s.splitter.Input(nullptr, c.n, c.data);
        ASSERT_EQ(s.events.size(), c.events) << c.n;
        const char order[] = {'X', 'Y', 'R'};
        for (size_t i = 0; i < s.events.size(); ++i) {
            EXPECT_EQ(s.events[i].which, order[i]);
            EXPECT_EQ(s.events[i].length, 0);
            EXPECT_EQ(s.events[i].data, nullptr);
        }
    }
    Split s;
    s.splitter.Reset(nullptr);
    EXPECT_EQ(s.events.size(), 3u);
}

TEST(PacketSplitter, FixedAIsClampedFromSetterAndVariable)
{
    Split s;
    EXPECT_EQ(s.splitter.GetFixedA(), 0);
    struct Case { int in; int out; };
    // The stored value stays within 0 to 64.
    for (const Case& c : {Case{100, 64}, Case{-5, 0}, Case{40, 40}}) {
        s.splitter.SetFixedA(c.in);
        EXPECT_EQ(s.splitter.GetFixedA(), c.out);
    }
}

}  // namespace
}  // namespace tavrel
