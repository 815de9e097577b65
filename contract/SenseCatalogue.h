#pragma once

// The Sense variables that the Sensitivity frame shares with the driver's
// touch and press levels, in the frame's order of creation. A variable is one
// and the same between the programs only when section, name, type and count
// agree; a test checks each against the driver's.

#include "shared/ShareVarEntry.h"

namespace tavrel::sense_vars {

inline constexpr TShareVarSpec FixedThreshold{"Sense", "FixedThreshold", "Float", 1, false};
inline constexpr TShareVarSpec TouchRatio{"Sense", "TouchRatio", "Float", 1, false};
inline constexpr TShareVarSpec PressRatio{"Sense", "PressRatio", "Float", 1, false};
inline constexpr TShareVarSpec TrackThresh{"Sense", "TrackThresh", "Float", 1, false};
inline constexpr TShareVarSpec TouchThresh{"Sense", "TouchThresh", "Float", 1, false};
inline constexpr TShareVarSpec PressThresh{"Sense", "PressThresh", "Float", 1, false};
inline constexpr TShareVarSpec PressValue{"Sense", "PressValue", "Float", 1, false};
inline constexpr TShareVarSpec Advanced{"Sense", "Advanced", "Bool", 1, false};
inline constexpr TShareVarSpec State{"Sense", "State", "Int", 1, false};
inline constexpr TShareVarSpec Start{"Sense", "Start", "Bool", 1, false};
inline constexpr TShareVarSpec Cancel{"Sense", "Cancel", "Bool", 1, false};
inline constexpr TShareVarSpec Busy{"Sense", "Busy", "Bool", 1, false};
inline constexpr TShareVarSpec CountRatio0{"Sense", "CountRatio0", "Float", 1, false};
inline constexpr TShareVarSpec CountRatio1{"Sense", "CountRatio1", "Float", 1, false};
inline constexpr TShareVarSpec CountRatio2{"Sense", "CountRatio2", "Float", 1, false};
// Triggers of the timed change: every signalled write counts, whatever the value.
inline constexpr TShareVarSpec ChangeStart{"Sense", "ChangeStart", "Bool", 1, false};
inline constexpr TShareVarSpec ChangeStop{"Sense", "ChangeStop", "Bool", 1, false};
inline constexpr TShareVarSpec ChangeCancel{"Sense", "ChangeCancel", "Bool", 1, false};
// A timed change runs.
inline constexpr TShareVarSpec ChangeBusy{"Sense", "ChangeBusy", "Bool", 1, false};
// How long a timed change may run before the driver undoes it, and how long
// the running one has run, in ms.
inline constexpr TShareVarSpec ChangeTimeMilliSecs{"Sense", "ChangeTimeMilliSecs", "Int", 1, false};
inline constexpr TShareVarSpec ChangeTimer{"Sense", "ChangeTimer", "Int", 1, false};

}  // namespace tavrel::sense_vars
