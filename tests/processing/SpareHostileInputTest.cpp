// The spare components against what a host might hand them: values that are
// not numbers or infinite, and lengths at and beyond the ends of their
// buffers, on data allocated to its exact size so that the sanitizer build
// catches any read past it.
#include "driver/processing/KX5_CentreSensor.h"
#include "driver/processing/KX5_Convolver.h"
#include "driver/processing/KX5_ConvolverA.h"
#include "driver/processing/KX5_History.h"
#include "driver/processing/KX5_HistoryA.h"
#include "driver/processing/KX5_SpeedVelocity.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tavrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const std::vector<int> kLengths = {-1, 0, 1, 3, 4, 64, 65, 66, 67};
const std::vector<float> kValues = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, 7.5f};

// The raw-bytes stages: every length with bytes of exactly that length, and
// without bytes. What leaves is a reset (length 0) or a profile of 4 to 64
// channels within the stage's own buffer.
template <typename Stage>
void BytesAtEveryLength(const char* name)
{
    Stage s;
    int calls = 0;
    s.OnOutput = [&](TObject*, int n, const float* d) {
        ++calls;
        EXPECT_TRUE(n == 0 || (n >= 4 && n <= 64)) << name << " passed on " << n;
        for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(d[i])) << name;
    };
    for (int round = 0; round < 12; ++round) {  // past the warm-up
        for (int n : kLengths) {
            std::vector<uint8_t> bytes(static_cast<size_t>(n > 0 ? n : 0), static_cast<uint8_t>(round * 37 + n));
            s.Input(nullptr, n, n > 0 ? bytes.data() : nullptr);
            s.Input(nullptr, n, nullptr);
        }
    }
    EXPECT_GT(calls, 0) << name;
}

TEST(SpareHostileInput, HistoryStagesAtEveryLength)
{
    BytesAtEveryLength<TKX5_History>("History");
    BytesAtEveryLength<TKX5_HistoryA>("HistoryA");
}

// The host operations of TKX5_HistoryA take Length values; values that are
// not finite move the reference but never make it read or write outside it.
TEST(SpareHostileInput, HistoryAHostOperations)
{
    for (int n : {4, 3, 64}) {
        TKX5_HistoryA s;
        std::vector<uint8_t> bytes(static_cast<size_t>(n), 9);
        s.Input(nullptr, n, bytes.data());
        const int len = s.GetLength();
        for (float v : kValues) {
            std::vector<float> profile(static_cast<size_t>(len), v);
            std::vector<float> out(static_cast<size_t>(len), 0.0f);
            s.DoFeedback(nullptr, len, profile.data());
            s.HistoryUpdate(profile.data());
            s.AdaptToNegativeValues(profile.data());
            s.FindUnrealisticDiff(profile.data(), out.data());
            s.CalcExtDiff(profile.data(), out.data());
            s.Input(nullptr, n, bytes.data());
        }
        for (int other : kLengths) {
            std::vector<float> profile(static_cast<size_t>(other > 0 ? other : 0), 1.0f);
            s.DoFeedback(nullptr, other, other > 0 ? profile.data() : nullptr);  // only its own length is taken
        }
    }
}

TEST(SpareHostileInput, ConvolverAtEveryLengthAndValue)
{
    for (int f : {0, 1, 3, 66}) {
        TKX5_Convolver conv;
        conv.SetFLength(f);
        for (int n : kLengths) {
            for (float v : kValues) {
                std::vector<double> in(static_cast<size_t>(n > 0 ? n : 0), static_cast<double>(v));
                int length = -1;
                conv.OnOutput = [&](TObject*, int len, const double* d) {
                    length = len;
                    if (len > 0) {
                        EXPECT_NE(d, nullptr);
                    }
                };
                conv.Input(nullptr, n, n > 0 ? in.data() : nullptr);
                if (n < 0 || n + f == 0) {
                    EXPECT_EQ(length, -1) << "f " << f << " n " << n;
                } else {
                    EXPECT_EQ(length, n + f - 1) << "f " << f << " n " << n;
                }
            }
        }
    }
}

TEST(SpareHostileInput, ConvolverAAtEveryLengthAndValue)
{
    for (int n : kLengths) {
        for (float v : kValues) {
            std::vector<float> in(static_cast<size_t>(n > 0 ? n : 0), v);
            TKX5_ConvolverA a;
            a.Input(nullptr, n, n > 0 ? in.data() : nullptr);
            if (n < 2) {
                EXPECT_EQ(a.GetMag(), 0.0f);
                EXPECT_EQ(a.GetAngle(), 0.0f);
            } else if (std::isfinite(v) && std::fabs(v) < 1e20f) {
                EXPECT_EQ(a.GetMag(), v) << n;
                EXPECT_LE(std::fabs(a.GetAngle()), 1e-5f) << n;  // a flat profile is centred
            }
        }
    }
}

// A track that took in values that are not finite recovers once they have
// left its last Length + 1 points.
TEST(SpareHostileInput, SpeedVelocityRecoversFromBadPoints)
{
    for (float bad : kValues) {
        TKX5_SpeedVelocity t;
        t.SetLength(10);
        t.Input(bad, -bad);
        for (int i = 0; i < 11; ++i) t.Input(i, 2 * i);
        EXPECT_TRUE(std::isfinite(t.GetS()) && std::isfinite(t.GetV()) && std::isfinite(t.GetD())) << bad;
        EXPECT_DOUBLE_EQ(t.GetVX(), 10.0);
    }
}

// Positions far off the sensor or not numbers are outside the zone; the path
// sums stay small and the sensor counts still time again afterwards.
TEST(SpareHostileInput, CentreSensorTakesAnyPosition)
{
    TKX5_CentreSensor c;
    c.SetRate(10);
    for (float x : kValues) {
        for (float y : kValues) {
            c.Input(nullptr, x, y);
            EXPECT_GE(c.PathSum(), 0);
            if (!(std::fabs(x) < 0.5f && std::fabs(y) < 0.5f)) {
                EXPECT_EQ(c.StillRun(), 0) << x << ", " << y;
            }
        }
    }
    for (int i = 0; i < 40; ++i) c.Input(nullptr, 0.1f, -0.1f);
    EXPECT_GT(c.StillRun(), 20);
    EXPECT_GT(c.StillTime(), 1);
}

}  // namespace
}  // namespace tavrel
