/*
 * Turns sizes, ranges and values into pixel positions for the caption block, ruler, bar graph, XY
 * gauge and target gauge. Floating-point results become integers through TruncToInt, mostly by way
 * of TruncToPixel. Text sizes come from the caller's measure callback, so no font is needed here.
 * GaugeXYInput alone keeps anything between calls, in the state its caller owns.
 */
#include "panel/controls/ControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

int TruncToInt(double value, int lo, int hi)
{
    // Both limits are tested before the cast, because converting a double that int cannot hold is
    // undefined behaviour. Between them the cast drops the fraction: -3.7 becomes -3.
    if (!(value >= lo)) return lo;  // NaN too
    if (value >= hi) return hi;
    return static_cast<int>(value);
}

namespace {

int ClampToInt(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

int TruncToPixel(double v) { return TruncToInt(v, -kFarPixel, kFarPixel); }

}  // namespace

std::vector<TKX5_CaptionLine> CaptionLayout(const std::vector<std::string>& lines, int clientWidth,
                                            int clientHeight, const TKX5_TextMeasure& measure)
{
    std::vector<TKX5_CaptionLine> out;
    if (lines.empty()) return out;
    const int cx = clientWidth / 2;
    const int cy = clientHeight / 2;
    std::vector<TKX5_TextSize> sizes;
    sizes.reserve(lines.size());
    int64_t total = 0;
    for (const std::string& line : lines) {
        sizes.push_back(measure(line.empty() ? std::string(" ") : line));
        total += sizes.back().Height;
    }
    int64_t y = cy - total / 2;
    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const TKX5_TextSize s = sizes[i];
        out.push_back({lines[i].empty() ? std::string(" ") : lines[i], ClampToInt(int64_t{cx} - s.Width / 2, -kFarPixel, kFarPixel),
                       ClampToInt(y, -kFarPixel, kFarPixel)});
        y += s.Height;
    }
    return out;
}

float LimitEndSize(float endSize)
{
    if (!(endSize >= 0.0f)) return 0.0f;  // NaN too
    if (endSize > 1.0f) return 1.0f;
    return endSize;
}

std::string RulerLabelText(int64_t value, bool showPlus, bool showMinus)
{
    const char* prefix = "";
    if (value > 0 && showPlus) prefix = "+";
    if (value < 0 && showMinus) prefix = "-";
    // int64 holds the magnitude of every int, INT_MIN included.
    return prefix + std::to_string(value < 0 ? -value : value);
}

std::vector<TKX5_RulerLabel> RulerLabels(const TKX5_RulerScale& scale, int width, int height,
                                         const TKX5_TextMeasure& measure)
{
    std::vector<TKX5_RulerLabel> out;
    if (width <= 0 || height <= 0) return out;
    const int64_t span = int64_t{scale.Max} - scale.Min;
    const int64_t n = span < 0 ? -span : span;
    const float endSize = LimitEndSize(scale.EndSize);
    // n intervals and a margin of endSize steps at both ends fill the width; the 0.01 keeps the
    // divisor above zero when Min equals Max and EndSize is 0. For 0..10, EndSize 0.5 and width
    // 1101 the step is 1101 / 11.01 = 100, with centres from 50 to 1050.
    const float step = static_cast<float>(width / (static_cast<double>(n) + 2.0 * endSize + 0.01));
    const int dir = scale.Max < scale.Min ? -1 : 1;
    float x = step * endSize;
    int64_t v = scale.Min;
    const int64_t count = std::min<int64_t>(n + 1, kMaxRulerLabels);
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        std::string text = RulerLabelText(v, scale.ShowPlus, scale.ShowMinus);
        const TKX5_TextSize s = measure(text);
        const int centre = TruncToPixel(x);
        out.push_back({std::move(text), centre, centre - s.Width / 2, height / 2 - s.Height / 2});
        x = x + step;
        v += dir;
    }
    return out;
}

std::vector<TKX5_Bounds> GraphRowLayout(int clientWidth, int clientHeight, int count)
{
    std::vector<TKX5_Bounds> out;
    if (count <= 0) return out;
    const float step = static_cast<float>(static_cast<double>(clientHeight) / count);
    // The rows share one truncated height while the tops keep their fraction: 100 pixels for 3
    // rows give height 33 at tops 0, 33 and 66, with one pixel left at the bottom.
    const int height = TruncToPixel(step);
    float top = 0.0f;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back({0, TruncToPixel(top), clientWidth, height});
        top = top + step;
    }
    return out;
}

std::optional<int> GraphMarkerX(int rowWidth, float min, float max, float value)
{
    if (rowWidth < 2) return std::nullopt;
    const float span = max - min;
    if (!(std::fabs(span) >= kGraphStep)) return std::nullopt;  // NaN too
    // A reversed range works too, as both differences change sign: width 200, Min 100, Max 0 and
    // value 25 give 200 * -75 / -100 = 150.
    const double x = rowWidth * (static_cast<double>(value) - min) / span;
    if (!std::isfinite(x)) return std::nullopt;
    // Anything left of the row or right of it is clipped alike.
    return TruncToInt(x, -1, rowWidth);
}

int GaugeDotWidth(int clientWidth) { return std::max(clientWidth, 0) / 100; }

std::optional<TKX5_Point> GaugePoint(int clientWidth, int clientHeight, float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return TKX5_Point{TruncToPixel(static_cast<double>(clientWidth) * x),
                      TruncToPixel(static_cast<double>(clientHeight) * y)};
}

std::vector<TKX5_GaugeMark> GaugeXYInput(TKX5_GaugeXYState& state, bool trace, float x, float y, int type)
{
    std::vector<TKX5_GaugeMark> marks;
    // The comparison is with the last accepted position, so slow drift adds up: of two steps of
    // 0.0006 the first is dropped and the second, now 0.0012 away, is taken.
    if (std::fabs(x - state.X) < 0.001f && std::fabs(y - state.Y) < 0.001f && type == state.Type) return marks;
    if (!trace) {
        marks.push_back({false, state.X, state.Y, state.X, state.Y, 0});
        marks.push_back({false, x, y, x, y, type});
    } else if (type == state.Type && type > 0) {
        marks.push_back({true, state.X, state.Y, x, y, type});
    }
    // The state moves on even when a trace draws nothing, so the next line starts here and not
    // before a change of type.
    state = {x, y, type};
    return marks;
}

TKX5_TargetGeometry TargetGeometry(int clientWidth, int clientHeight, int min, int max, int position,
                                   bool contract)
{
    const int64_t lo = std::min(min, max);
    int64_t hi = std::max(min, max);
    if (hi == lo) hi = lo + 1;
    const int64_t part = contract ? hi - position : position - lo;
    // Contracting over 0..100 at position 25 gives 75 / 100 = 0.75, so a client 200 wide has Cx
    // 100 and Rx 75. The clamp below holds positions outside the range at 0 or 1.
    float f = static_cast<float>(static_cast<double>(part) / static_cast<double>(hi - lo));
    f = std::clamp(f, 0.0f, 1.0f);
    TKX5_TargetGeometry g{};
    g.F = f;
    g.Cx = std::max(clientWidth, 0) / 2;
    g.Cy = std::max(clientHeight, 0) / 2;
    g.Rx = TruncToPixel(g.Cx * static_cast<double>(f));
    g.Ry = TruncToPixel(g.Cy * static_cast<double>(f));
    g.Dx = TruncToPixel(g.Cx * 0.7071067811865476);
    g.Dy = TruncToPixel(g.Cy * 0.7071067811865476);
    return g;
}

bool TargetInRange(int min, int max, int position) { return min <= position && position <= max; }

}  // namespace tavrel
