#pragma once

// Where the instrument controls draw, as plain functions of their sizes and
// values, so that the widgets only paint what these compute and the layouts
// are tested without a display.
//
// Values reach the controls from shared memory and may be NaN, infinite or
// huge: nothing here converts a float to an integer unchecked, differences of
// ints are taken in 64 bits, and loops over a range are bounded.
//
// Boxes are (Left, Top, Right, Bottom) with the right and bottom edges just
// outside the shape.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct TKX5_Point {
    int X, Y;
    bool operator==(const TKX5_Point&) const = default;
};

struct TKX5_Box {
    int Left, Top, Right, Bottom;
    bool operator==(const TKX5_Box&) const = default;
};

// A child's place within its parent.
struct TKX5_Bounds {
    int Left, Top, Width, Height;
    bool operator==(const TKX5_Bounds&) const = default;
};

// value truncated toward zero and limited to lo..hi; NaN gives lo.
int TruncToInt(double value, int lo, int hi);

// Pixel coordinates are kept within this distance of the origin: far enough
// to lie outside any control, near enough for the painter's arithmetic.
inline constexpr int kFarPixel = 1 << 20;

// The size of a text as the painter's font measures it.
struct TKX5_TextSize {
    int Width, Height;
};
using TKX5_TextMeasure = std::function<TKX5_TextSize(const std::string& text)>;

// ---- Caption block (buttons, panels, target gauges) ----

struct TKX5_CaptionLine {
    std::string Text;  // the line, or " " for an empty line
    int Left, Top;
    bool operator==(const TKX5_CaptionLine&) const = default;
};

// The lines centred as one block on (width div 2, height div 2), each line
// centred horizontally, in list order from the top. An empty line keeps its
// place with the height of a space.
std::vector<TKX5_CaptionLine> CaptionLayout(const std::vector<std::string>& lines, int clientWidth,
                                            int clientHeight, const TKX5_TextMeasure& measure);

// ---- Ruler ----

struct TKX5_RulerScale {
    int Min = 0;
    int Max = 10;
    bool ShowPlus = false;
    bool ShowMinus = false;
    float EndSize = 0.5f;
};

struct TKX5_RulerLabel {
    std::string Text;
    int CentreX;
    int Left, Top;
    bool operator==(const TKX5_RulerLabel&) const = default;
};

// An absurd range (INT_MIN to INT_MAX) would ask for billions of labels that
// all overlap; no ruler can show more than this many.
inline constexpr int kMaxRulerLabels = 4096;

// EndSize as stored: below 0 or NaN gives 0, above 1 gives 1.
float LimitEndSize(float endSize);

// |value| in decimal, after "+" for a positive value with showPlus and "-"
// for a negative one with showMinus.
std::string RulerLabelText(int64_t value, bool showPlus, bool showMinus);

// The labels from Min to Max, evenly spaced with EndSize steps of margin at
// both ends, vertically centred. Empty for a ruler without area.
std::vector<TKX5_RulerLabel> RulerLabels(const TKX5_RulerScale& scale, int width, int height,
                                         const TKX5_TextMeasure& measure);

// ---- Bar graph ----

// The rows stacked from the top, each ClientHeight / count high (the tops
// accumulate in single precision, so the rounding spreads over the rows).
std::vector<TKX5_Bounds> GraphRowLayout(int clientWidth, int clientHeight, int count);

// The column of a row's marker for value, measured from the left of the area
// inside the bevel although computed from the row's full width. None when the
// row is narrower than 2 pixels, Min and Max are within 0.001, or the value
// has no place (NaN, infinite); far values land just outside the row.
std::optional<int> GraphMarkerX(int rowWidth, float min, float max, float value);

// Below this change a row's marker stays where it is.
inline constexpr float kGraphStep = 0.001f;

// ---- XY gauge ----

// The diameter of a dot: a hundredth of the width; below 2 no dot shows.
int GaugeDotWidth(int clientWidth);

// Where a position given as fractions of the client falls; none for a NaN or
// infinite fraction. Far positions land outside the client.
std::optional<TKX5_Point> GaugePoint(int clientWidth, int clientHeight, float x, float y);

// The last position the gauge was given, and its type: 0 no touch, 1 touch,
// 2 press.
struct TKX5_GaugeXYState {
    float X = 0.0f;
    float Y = 0.0f;
    int Type = 0;
};

// One thing an input draws: a dot at (X1, Y1), or a line to (X2, Y2).
struct TKX5_GaugeMark {
    bool Line;
    float X1, Y1, X2, Y2;
    int Type;
    bool operator==(const TKX5_GaugeMark&) const = default;
};

// What an input draws, in order, and the new last position. An input within
// 0.001 of the last position in both coordinates and of the same type draws
// nothing and leaves the state as it was. Without a trace the old dot is
// painted over in type 0 and the new one drawn; with a trace a line joins two
// consecutive positions of the same type above 0.
std::vector<TKX5_GaugeMark> GaugeXYInput(TKX5_GaugeXYState& state, bool trace, float x, float y, int type);

// ---- Target gauge ----

enum TargetGaugeShapeType { tgst_Circle = 0, tgst_Rectangle = 1 };

struct TKX5_TargetGeometry {
    float F;         // how much of the target the ring covers, 0..1
    int Cx, Cy;      // centre
    int Rx, Ry;      // the ring's half extents
    int Dx, Dy;      // the diagonals' half extents
    TKX5_Box Target() const { return {0, 0, 2 * Cx, 2 * Cy}; }
    TKX5_Box Ring() const { return {Cx - Rx, Cy - Ry, Cx + Rx, Cy + Ry}; }
};

// The range is taken in either order (and one wide when Min equals Max);
// contracting rings shrink as Position rises, others grow.
TKX5_TargetGeometry TargetGeometry(int clientWidth, int clientHeight, int min, int max, int position,
                                   bool contract);

// Whether an auto-hiding gauge shows: Min <= Position <= Max as stored, so a
// gauge whose Min exceeds its Max never shows.
bool TargetInRange(int min, int max, int position);

}  // namespace tavrel
