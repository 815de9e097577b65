#pragma once

// The difference profiles that the driver publishes for the control panel's
// Graph tab: one section per axis, Grapher0 for X and Grapher1 for Y. The
// driver writes the values silently, then the length with a signal.

#include "shared/ShareVarEntry.h"

namespace tavrel::grapher_vars {

// The element count of each profile: one per channel the sensor can have.
inline constexpr int DiffCount = 66;

inline constexpr TShareVarSpec Length0{"Grapher0", "Length", "Int", 1, false};
inline constexpr TShareVarSpec Diff0{"Grapher0", "Diff", "Float", DiffCount, false};
inline constexpr TShareVarSpec Length1{"Grapher1", "Length", "Int", 1, false};
inline constexpr TShareVarSpec Diff1{"Grapher1", "Diff", "Float", DiffCount, false};

}  // namespace tavrel::grapher_vars
