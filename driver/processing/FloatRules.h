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

// value raised to lo, then lowered to hi; not-a-number gives lo. Settings that
// arrive through shared memory or the settings file pass through here.
float LimitFloat(float value, float lo, float hi);

// value truncated toward zero and limited to lo..hi; not-a-number gives lo.
// The one way the processing code turns a float into an integer: converting a
// NaN or out-of-range float directly is undefined behaviour.
int TruncToInt(float value, int lo, int hi);

}  // namespace tavrel::processing
