#pragma once

// The processing chain's shared variables that the control panel's sliders
// set: the edge-stretch gains and the peak fit's de-wiggle strength.

#include "shared/ShareVarEntry.h"

namespace tavrel {

namespace edge_vars {
inline constexpr TShareVarSpec TopGain{"Edge", "TopGain", "Float", 1, true};
inline constexpr TShareVarSpec BottomGain{"Edge", "BottomGain", "Float", 1, true};
inline constexpr TShareVarSpec LeftGain{"Edge", "LeftGain", "Float", 1, true};
inline constexpr TShareVarSpec RightGain{"Edge", "RightGain", "Float", 1, true};
}  // namespace edge_vars

namespace dewiggle_vars {
inline constexpr TShareVarSpec Inner{"DeWiggle", "Inner", "Float", 1, true};
inline constexpr TShareVarSpec Outer{"DeWiggle", "Outer", "Float", 1, true};
inline constexpr TShareVarSpec Advanced{"DeWiggle", "Advanced", "Bool", 1, true};
}  // namespace dewiggle_vars

}  // namespace tavrel
