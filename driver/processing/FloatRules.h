#pragma once

#include <cfloat>

// The processing stages compute in single precision and their results are
// compared bit for bit: every float expression must be evaluated in float,
// with no wider intermediate and no fused multiply-add.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float precision");

namespace tavrel::processing {

// a * b + c exactly as the processing code writes it: two roundings. The build
// must not contract it into one fused operation; a test checks.
float MultiplyAdd(float a, float b, float c);

// The one clamp of the processing code and the driver: value limited to the
// interval between lo and hi, taken in either order. Infinities stop at the
// bound on their side; not-a-number gives the lower bound, so a setting that
// arrives broken through shared memory or the settings file becomes the
// safe end of its range and never reaches the arithmetic.
float LimitFloat(float value, float lo, float hi);

// value truncated toward zero and limited to lo..hi; not-a-number gives lo.
// The one way the processing code turns a float into an integer: converting a
// NaN or out-of-range float directly is undefined behaviour.
int TruncToInt(float value, int lo, int hi);

}  // namespace tavrel::processing
