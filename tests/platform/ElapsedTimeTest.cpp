#include "platform/ElapsedTime.h"
#include "platform/fake/ManualTickClock.h"

#include <gtest/gtest.h>

using tavrel::platform::ElapsedTime;
using tavrel::platform::ManualTickClock;

namespace {

TEST(ElapsedTime, CountsAcrossTheTickWrap)
{
    ManualTickClock clock(0xFFFFFF00u);
    ElapsedTime elapsed(clock);
    EXPECT_EQ(elapsed.Update(), 0u);
    clock.Advance(0x100);  // wraps to 0
    EXPECT_EQ(elapsed.Update(), 0x100u);
    clock.Advance(100);
    EXPECT_EQ(elapsed.Update(), 0x100u + 100u);
}

TEST(ElapsedTime, KeepsGrowingPastTheRangeOfThirtyTwoBits)
{
    ManualTickClock clock(12345);
    ElapsedTime elapsed(clock);
    // Nine steps of 2^31 - 1 ms: the tick count wraps four times and the
    // total passes 2^32 (and 2^31, where a signed 32-bit count would turn).
    const uint64_t step = 0x7FFFFFFFu;
    for (int i = 0; i < 9; ++i) {
        clock.Advance(static_cast<uint32_t>(step));
        elapsed.Update();
    }
    EXPECT_EQ(elapsed.Value(), 9 * step);
    EXPECT_GT(elapsed.Value(), uint64_t{1} << 32);
}

}  // namespace
