#pragma once

// The mouse output's shared variables (section Output) that the control
// panel creates as well: its Mouse tab, and the Monitor tab's trace.

#include "shared/ShareVarEntry.h"

namespace tavrel::output_vars {

inline constexpr TShareVarSpec Enabled{"Output", "Enabled", "Bool", 1, true};
// A TMousePressType.
inline constexpr TShareVarSpec PressType{"Output", "PressType", "Int", 1, true};
inline constexpr TShareVarSpec DC_Available{"Output", "DC_Available", "Bool", 1, false};
inline constexpr TShareVarSpec DC_Enabled{"Output", "DC_Enabled", "Bool", 1, true};
inline constexpr TShareVarSpec DC_RadiusPixels{"Output", "DC_RadiusPixels", "Int", 1, true};
inline constexpr TShareVarSpec RC_Available{"Output", "RC_Available", "Bool", 1, false};
inline constexpr TShareVarSpec RC_Enabled{"Output", "RC_Enabled", "Bool", 1, true};
// The last position handled, 0..1 of the screen, written silently, then the
// touch state with a signal.
inline constexpr TShareVarSpec X{"Output", "X", "Float", 1, false};
inline constexpr TShareVarSpec Y{"Output", "Y", "Float", 1, false};
inline constexpr TShareVarSpec Button{"Output", "Button", "Int", 1, false};

}  // namespace tavrel::output_vars
