// The instrument controls' geometry, without a display: the layouts worked
// through by hand for the sizes the tabs use, and hostile values from shared
// memory, which must neither crash nor run away.

#include "panel/controls/ControlGeometry.h"
#include "panel/controls/KX5_Captions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// NaN fails every ordered comparison, so a limit written as a pair of < and > tests would let it
// through. The tables feed it in to pin down what comes out instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every character 6 pixels wide, every line 13 high (the panel font's line).
TKX5_TextSize FakeMeasure(const std::string& text) { return {6 * static_cast<int>(text.size()), 13}; }

std::vector<int> Centres(const std::vector<TKX5_RulerLabel>& labels)
{
    std::vector<int> out;
    for (const auto& l : labels) out.push_back(l.CentreX);
    return out;
}

std::vector<std::string> Texts(const std::vector<TKX5_RulerLabel>& labels)
{
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l.Text);
    return out;
}

// ---- Ruler ----

TEST(RulerLabels, SpacedEvenlyWithTheirMargins)
{
    struct Case {
        const char* name;
        TKX5_RulerScale scale;
        int width;
        std::vector<int> centres;
        std::vector<std::string> texts;
    };
    // The expected centres follow (width - 1) * (i + end) / (count - 1 + 2 * end), truncated, with
    // i counting labels from 0. For width 652 and ends of 0.2 one step is 651 / 10.4 = 62.6
    // pixels, so label 0 falls at 12.5 and gives 12, and label 5 falls at 325.5 and gives 325. A
    // single label with no margin would divide by 0; its row expects 0.
    const Case cases[] = {
        {"sensitivity scale", {0, 10, false, false, 0.2f}, 652,
         {12, 75, 137, 200, 263, 325, 388, 450, 513, 576, 638},
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"signed de-wiggle scale", {-5, 5, true, true, 0.2f}, 510,
         {9, 58, 107, 156, 205, 254, 303, 352, 401, 450, 499},
         {"-5", "-4", "-3", "-2", "-1", "0", "+1", "+2", "+3", "+4", "+5"}},
        {"counting down", {10, 8, false, false, 0.5f}, 300, {49, 149, 249}, {"10", "9", "8"}},
        {"one label", {3, 3, false, false, 0.5f}, 100, {49}, {"3"}},
        {"one label without margin sits on the left edge", {3, 3, false, false, 0.0f}, 100, {0}, {"3"}},
        {"negative without the minus sign", {-3, -2, false, false, 0.5f}, 100, {24, 74}, {"3", "2"}},
        {"plus only", {-1, 1, true, false, 0.5f}, 90, {14, 44, 74}, {"1", "0", "+1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto labels = RulerLabels(c.scale, c.width, 25, FakeMeasure);
        EXPECT_EQ(Centres(labels), c.centres);
        // The numbers run from Min to Max in either direction. A sign shows only when its flag is
        // set, so -3 without the minus flag reads 3, and 0 carries no sign.
        EXPECT_EQ(Texts(labels), c.texts);
    }
}

TEST(RulerLabels, EachLabelIsCentredOnItsPlace)
{
    const auto labels = RulerLabels({-5, 5, true, true, 0.2f}, 510, 25, FakeMeasure);
    // This has to stop the test, because labels[0] and labels[5] are read next without a bounds
    // check.
    ASSERT_EQ(labels.size(), 11u);
    // "-5" is 12 wide and 13 high: left 9 - 6, top 12 - 6.
    EXPECT_EQ(labels[0], (TKX5_RulerLabel{"-5", 9, 3, 6}));
    // "0" is 6 wide: left 254 - 3.
    EXPECT_EQ(labels[5], (TKX5_RulerLabel{"0", 254, 251, 6}));
}

TEST(RulerLabels, EndSizeIsLimited)
{
    struct Case {
        float in, out;
    };
    // NaN must become a real number here: the end size is part of the divisor of the ruler's
    // spacing, and a NaN there would spread to the centres.
    for (const Case c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.2f, 0.2f}, Case{kNaN, 0.0f}, Case{kInf, 1.0f},
                         Case{-kInf, 0.0f}}) {
        EXPECT_EQ(LimitEndSize(c.in), c.out) << c.in;
    }
}

TEST(RulerLabels, HostileScalesStayBounded)
{
    struct Case {
        const char* name;
        TKX5_RulerScale scale;
        int width, height;
        size_t count;
    };
    // From INT_MIN to INT_MAX there are 4294967296 values, and neither that count nor Max - Min
    // fits an int, so the number of labels is cut to kMaxRulerLabels. An infinite end size is
    // limited to 1 and still yields 11 labels, while a width or height of 0 or less yields none.
    const Case cases[] = {
        {"whole int range", {INT_MIN, INT_MAX, true, true, 0.2f}, 652, 25, size_t(kMaxRulerLabels)},
        {"whole int range downwards", {INT_MAX, INT_MIN, true, true, 0.2f}, 652, 25, size_t(kMaxRulerLabels)},
        {"NaN end size", {0, 10, false, false, kNaN}, 652, 25, 11},
        {"infinite end size", {0, 10, false, false, kInf}, 652, 25, 11},
        {"width 0", {0, 10, false, false, 0.2f}, 0, 25, 0},
        {"height 0", {0, 10, false, false, 0.2f}, 652, 0, 0},
        {"negative width", {0, 10, false, false, 0.2f}, -5, 25, 0},
        {"one pixel", {0, 10, false, false, 0.2f}, 1, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto labels = RulerLabels(c.scale, c.width, c.height, FakeMeasure);
        EXPECT_EQ(labels.size(), c.count);
        for (const auto& l : labels) {
            EXPECT_GE(l.CentreX, 0);
            EXPECT_LE(l.CentreX, std::max(c.width, 0));
        }
    }
    // INT_MIN has no positive counterpart in int, so a text made by negating the number and
    // putting a minus in front would overflow.
    const auto ends = RulerLabels({INT_MIN, INT_MAX, true, true, 0.0f}, 652, 25, FakeMeasure);
    EXPECT_EQ(ends.front().Text, "-2147483648");
    // Asked of RulerLabelText directly, so the check does not depend on how far a scale cut to
    // kMaxRulerLabels reaches.
    EXPECT_EQ(RulerLabelText(INT_MAX, true, true), "+2147483647");
}

// ---- Caption block ----

TEST(CaptionLayout, CentresTheBlockAndEachLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int width, height;
        std::vector<TKX5_CaptionLine> expected;
    };
    // Halves are truncated one by one before they are subtracted. Two lines of 13 in a height of
    // 113 start at 113 / 2 - 26 / 2 = 56 - 13 = 43, and the second follows at 56. In width 11 the
    // 12 pixels of "ab" start at 5 - 6 = -1, where (11 - 12) / 2 would have given 0.
    const Case cases[] = {
        {"two lines in the status box", {"Clear", "Monitor"}, 305, 113,
         {{"Clear", 152 - 15, 43}, {"Monitor", 152 - 21, 56}}},
        {"an empty line keeps its place", {"", "Searching", "for"}, 100, 100,
         {{" ", 47, 31}, {"Searching", 23, 44}, {"for", 41, 57}}},
        {"a line wider than the client starts left of it", {"Touch and Hold Here"}, 50, 20,
         {{"Touch and Hold Here", 25 - 57, 4}}},
        {"odd sizes truncate", {"ab"}, 11, 13, {{"ab", -1, 0}}},
        {"no lines", {}, 100, 100, {}},
        {"size 0", {"x"}, 0, 0, {{"x", -3, -6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptionLayout(c.lines, c.width, c.height, FakeMeasure), c.expected);
    }
}

TEST(Captions, EveryChangeInPlaceNotifies)
{
    TKX5_Captions list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    list.Add("Clear");
    list.Add("Monitor");
    list.SetLine(0, "Wipe");
    list.Insert(0, "");
    list.Delete(1);
    // Two Adds, a SetLine, an Insert and a Delete make 5. The Insert pushed "Wipe" to index 1, so
    // Delete(1) removed it and not "Monitor".
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"", "Monitor"}));
    // Indexes outside the list change nothing and tell nobody.
    list.SetLine(2, "x");
    list.Delete(-1);
    list.Insert(5, "x");
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(list.Line(7), "");
    list.Clear();
    // Clear reports once for the whole list, not once for each line it held.
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(list.Count(), 0);
}

// ---- Bar graph ----

TEST(GraphRowLayout, RowsShareTheHeightInSinglePrecision)
{
    // A row's share is 33.33 pixels, and top and height are truncated separately. That gives tops
    // 0, 33 and 66 with heights of 33, and the last pixel line of the graph belongs to no row.
    EXPECT_EQ(GraphRowLayout(200, 100, 3),
              (std::vector<TKX5_Bounds>{{0, 0, 200, 33}, {0, 33, 200, 33}, {0, 66, 200, 33}}));
    EXPECT_EQ(GraphRowLayout(50, 35, 1), (std::vector<TKX5_Bounds>{{0, 0, 50, 35}}));
    const auto many = GraphRowLayout(410, 300, 64);
    ASSERT_EQ(many.size(), 64u);
    // 64 rows in 300 pixels are 4.6875 high each, so the last top is 63 * 4.6875 = 295.3,
    // truncated to 295. Tops advance by 4 or 5 while rows are 4 high, which leaves a free line
    // between some of them.
    EXPECT_EQ(many.back().Top, 295);
    EXPECT_EQ(many.back().Height, 4);
    for (int count : {0, -1, INT_MIN}) EXPECT_TRUE(GraphRowLayout(410, 300, count).empty()) << count;
    for (const TKX5_Bounds& b : GraphRowLayout(0, 0, 5)) EXPECT_EQ(b, (TKX5_Bounds{0, 0, 0, 0}));
}

TEST(GraphMarkerX, MarksTheValueAcrossTheRow)
{
    struct Case {
        const char* name;
        int width;
        float min, max, value;
        std::optional<int> x;
    };
    // A marker stands at width * (value - min) / (max - min), truncated. On the profile graph 410
    // pixels cover a span of 410, so 205 lands at 205 + 10 = 215. A reversed range works out
    // through its signs: (25 - 100) / (0 - 100) = 0.75, so 75 of 100.
    const Case cases[] = {
        {"zero on the profile graph", 410, -10.0f, 400.0f, 0.0f, 10},
        {"205 on the profile graph", 410, -10.0f, 400.0f, 205.0f, 215},
        {"the minimum at the left edge", 410, -10.0f, 400.0f, -10.0f, 0},
        {"the maximum at the right edge", 410, -10.0f, 400.0f, 400.0f, 410},
        {"reversed range", 100, 100.0f, 0.0f, 25.0f, 75},
        {"level bar", 393, 0.0f, 100.0f, 40.0f, 157},
        {"below the range lands left of the row", 410, -10.0f, 400.0f, -500.0f, -1},
        {"above the range lands right of it", 410, -10.0f, 400.0f, 1e30f, 410},
        {"Min equal to Max", 410, 5.0f, 5.0f, 5.0f, std::nullopt},
        {"span below 0.001", 410, 5.0f, 5.0005f, 5.0f, std::nullopt},
        {"row narrower than 2", 1, -10.0f, 400.0f, 0.0f, std::nullopt},
        {"row of width 0", 0, -10.0f, 400.0f, 0.0f, std::nullopt},
        {"NaN value", 410, -10.0f, 400.0f, kNaN, std::nullopt},
        {"infinite value", 410, -10.0f, 400.0f, kInf, std::nullopt},
        {"minus infinite value", 410, -10.0f, 400.0f, -kInf, std::nullopt},
        {"NaN minimum", 410, kNaN, 400.0f, 0.0f, std::nullopt},
        {"infinite maximum puts everything at the left", 410, 0.0f, kInf, 0.0f, 0},
        {"span overflowing to infinity", 410, -3e38f, 3e38f, 0.0f, 0},
        {"huge width", INT_MAX, 0.0f, 100.0f, 100.0f, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Far values end at -1 or at the width, because converting a float beyond the int range is
        // undefined in C++. The span from -3e38 to 3e38 overflows to infinity, and a finite offset
        // divided by that is 0, hence the left edge.
        EXPECT_EQ(GraphMarkerX(c.width, c.min, c.max, c.value), c.x);
    }
}

// ---- XY gauge ----

TEST(GaugeXYGeometry, DotsAndPoints)
{
    EXPECT_EQ(GaugeDotWidth(550), 5);
    EXPECT_EQ(GaugeDotWidth(199), 1);
    EXPECT_EQ(GaugeDotWidth(0), 0);
    EXPECT_EQ(GaugeDotWidth(-100), 0);

    struct Case {
        const char* name;
        float x, y;
        std::optional<TKX5_Point> p;
    };
    // Coordinates are fractions of the gauge: 0.5 of 550 is 275, and 1.0 lands on 550, one past
    // the last column. -0.001 of 550 is -0.55, which truncates to 0 and not down to -1.
    const Case cases[] = {
        {"inside", 0.5f, 0.25f, TKX5_Point{275, 75}},
        {"corner", 1.0f, 1.0f, TKX5_Point{550, 300}},
        {"truncated toward zero", -0.001f, 0.999f, TKX5_Point{0, 299}},
        {"far outside", 1e20f, -1e20f, TKX5_Point{kFarPixel, -kFarPixel}},
        {"NaN", kNaN, 0.5f, std::nullopt},
        {"infinite", 0.5f, -kInf, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GaugePoint(550, 300, c.x, c.y), c.p);
    }
}

TEST(GaugeXYInput, TraceJoinsOnlyConsecutivePositionsOfOneType)
{
    // One state runs through the whole table, so a step's expected marks depend on the rows before
    // it.
    TKX5_GaugeXYState s;
    struct Step {
        float x, y;
        int type;
        std::vector<TKX5_GaugeMark> marks;
    };
    const Step steps[] = {
        {0.1f, 0.1f, 1, {}},                                       // a new stroke
        {0.2f, 0.2f, 1, {{true, 0.1f, 0.1f, 0.2f, 0.2f, 1}}},     // touch: green line
        {0.3f, 0.3f, 2, {}},                                       // type changes: no line
        {0.4f, 0.4f, 2, {{true, 0.3f, 0.3f, 0.4f, 0.4f, 2}}},     // press: red line
        {0.5f, 0.5f, 0, {}},                                       // lifted
        {0.6f, 0.6f, 0, {}},                                       // type 0 never draws
    };
    for (const Step& st : steps) {
        EXPECT_EQ(GaugeXYInput(s, true, st.x, st.y, st.type), st.marks) << st.x;
        EXPECT_EQ(s.X, st.x);
        EXPECT_EQ(s.Type, st.type);
    }
}

TEST(GaugeXYInput, TheDotMovesAndRepeatsCostNothing)
{
    TKX5_GaugeXYState s{0.5f, 0.5f, 1};
    // A moved dot takes two marks in this order: type 0 at the old place, which paints the old dot
    // over, then the new dot in its own type. The other way round, the erasing would cut into a
    // new dot that overlaps the old one.
    const std::vector<TKX5_GaugeMark> moved{{false, 0.5f, 0.5f, 0.5f, 0.5f, 0}, {false, 0.7f, 0.2f, 0.7f, 0.2f, 1}};
    EXPECT_EQ(GaugeXYInput(s, false, 0.7f, 0.2f, 1), moved);

    // Within 0.001 in both coordinates, same type: nothing, not even stored.
    EXPECT_TRUE(GaugeXYInput(s, false, 0.7005f, 0.2005f, 1).empty());
    // The stored place stays the reference, so a slow creep adds up: 0.7005 is ignored, but 0.702
    // would count as a move because it is 0.002 from 0.7.
    EXPECT_EQ(s.X, 0.7f);
    EXPECT_TRUE(GaugeXYInput(s, true, 0.7005f, 0.2005f, 1).empty());
    EXPECT_EQ(s.Y, 0.2f);
    // The same place with another type draws.
    EXPECT_EQ(GaugeXYInput(s, false, 0.7f, 0.2f, 2).size(), 2u);

    // After a clear (type 0), the same place of type 0 is ignored, and one of
    // type 1 in trace mode starts a stroke without a line.
    s.Type = 0;
    EXPECT_TRUE(GaugeXYInput(s, true, 0.7f, 0.2f, 0).empty());
    EXPECT_TRUE(GaugeXYInput(s, true, 0.7f, 0.2f, 1).empty());
    EXPECT_EQ(s.Type, 1);
}

TEST(GaugeXYInput, HostilePositionsAreStoredButNeverRepeatForever)
{
    TKX5_GaugeXYState s{0.5f, 0.5f, 1};
    // A NaN never equals the last position, so it is taken; the next input
    // then draws from a place that has none.
    EXPECT_EQ(GaugeXYInput(s, true, kNaN, 0.5f, 1).size(), 1u);
    EXPECT_TRUE(std::isnan(s.X));
    EXPECT_EQ(GaugeXYInput(s, true, 0.5f, 0.5f, 1).size(), 1u);
    // The marks still carry the infinities. It is GaugePoint that yields no point for them, so the
    // state logic does not have to filter.
    EXPECT_EQ(GaugeXYInput(s, false, kInf, -kInf, INT_MIN).size(), 2u);
    EXPECT_EQ(s.Type, INT_MIN);
}

// ---- Target gauge ----

TEST(TargetGeometry, RingFollowsPosition)
{
    struct Case {
        const char* name;
        int w, h, min, max, position;
        bool contract;
        float f;
        int rx, ry;
    };
    // Half the target is 105 / 2 = 52 by 113 / 2 = 56, and the radii are F times that, truncated.
    // A quarter held while contracting leaves F = 1 - 0.25 = 0.75, so 39 and 42. When Min equals
    // Max there is no span to divide by, and the ring keeps its starting size: full when
    // contracting, a point when growing.
    const Case cases[] = {
        {"contracting, a quarter held", 105, 113, 0, 100, 25, true, 0.75f, 39, 42},
        {"growing, a quarter", 105, 113, 0, 100, 25, false, 0.25f, 13, 14},
        {"contracting, nothing held", 105, 113, 0, 100, 0, true, 1.0f, 52, 56},
        {"contracting, done", 105, 113, 0, 100, 100, true, 0.0f, 0, 0},
        {"below the range is the full target", 105, 113, 0, 100, -1, true, 1.0f, 52, 56},
        {"above the range is a point", 105, 113, 0, 100, 101, true, 0.0f, 0, 0},
        {"Min equal to Max, contracting", 105, 113, 10, 10, 10, true, 1.0f, 52, 56},
        {"Min equal to Max, growing", 105, 113, 10, 10, 10, false, 0.0f, 0, 0},
        {"reversed range draws like the plain one", 105, 113, 100, 0, 25, true, 0.75f, 39, 42},
        {"calibration screen, half held", 204, 204, 0, 100, 50, true, 0.5f, 51, 51},
        {"whole int range", 105, 113, INT_MIN, INT_MAX, INT_MIN, true, 1.0f, 52, 56},
        {"Min = Max = INT_MAX", 105, 113, INT_MAX, INT_MAX, INT_MAX, true, 1.0f, 52, 56},
        {"Position INT_MIN, range INT_MAX", 105, 113, INT_MAX, INT_MAX, INT_MIN, false, 0.0f, 0, 0},
        {"size 0", 0, 0, 0, 100, 25, true, 0.75f, 0, 0},
        {"negative size", -10, -10, 0, 100, 25, true, 0.75f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TKX5_TargetGeometry g = TargetGeometry(c.w, c.h, c.min, c.max, c.position, c.contract);
        EXPECT_EQ(g.F, c.f);
        EXPECT_EQ(g.Rx, c.rx);
        EXPECT_EQ(g.Ry, c.ry);
    }
    const TKX5_TargetGeometry g = TargetGeometry(105, 113, 0, 100, 25, true);
    EXPECT_EQ(g.Cx, 52);
    EXPECT_EQ(g.Cy, 56);
    EXPECT_EQ(g.Dx, 36);
    EXPECT_EQ(g.Dy, 39);
    EXPECT_EQ(g.Target(), (TKX5_Box{0, 0, 104, 112}));
    EXPECT_EQ(g.Ring(), (TKX5_Box{13, 14, 91, 98}));
}

TEST(TargetGeometry, AutoHideRange)
{
    struct Case {
        int min, max, position;
        bool shown;
    };
    // Both ends count as inside. A reversed range contains nothing, so 50 in 100..0 is hidden,
    // although TargetGeometry draws such a range like the plain one.
    const Case cases[] = {
        {0, 100, -1, false}, {0, 100, 0, true},   {0, 100, 100, true},         {0, 100, 101, false},
        {100, 0, 50, false}, {10, 10, 10, true},  {INT_MIN, INT_MAX, 0, true}, {INT_MAX, INT_MIN, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetInRange(c.min, c.max, c.position), c.shown) << c.min << ".." << c.max << " at " << c.position;
}

TEST(TruncToInt, LimitsEveryDouble)
{
    struct Case {
        double v;
        int out;
    };
    // NaN gives the lower limit. Converting NaN or 1e300 to int without a limit would be
    // undefined.
    const Case cases[] = {{2.9, 2},         {-2.9, -2},       {1e300, 100},          {-1e300, -100},
                          {std::nan(""), -100}, {HUGE_VAL, 100}, {-HUGE_VAL, -100}, {100.0, 100}};
    for (const Case& c : cases) EXPECT_EQ(TruncToInt(c.v, -100, 100), c.out) << c.v;
}

}  // namespace
}  // namespace tavrel
