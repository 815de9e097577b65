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

}  // namespace tavrel::processing
