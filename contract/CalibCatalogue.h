#pragma once

// The calibration's shared variables that the driver and the control panel
// both create: the procedure's state and triggers (section Calib), and the
// places of the three corner targets (section Calibrate).

#include "shared/ShareVarEntry.h"

#include <array>

namespace tavrel {

namespace calib_vars {

// One count for each of the calibration screen's four gauges, the cancel
// box's last.
inline constexpr std::array<TShareVarSpec, 4> Count{{
    {"Calib", "Count0", "Int", 1, false},
    {"Calib", "Count1", "Int", 1, false},
    {"Calib", "Count2", "Int", 1, false},
    {"Calib", "Count3", "Int", 1, false},
}};
inline constexpr TShareVarSpec State{"Calib", "State", "Int", 1, false};
inline constexpr TShareVarSpec TargetPos{"Calib", "TargetPos", "Float", 1, false};
// Triggers from the panel: every signalled write counts, whatever the value.
inline constexpr TShareVarSpec Start{"Calib", "Start", "Bool", 1, false};
inline constexpr TShareVarSpec Cancel{"Calib", "Cancel", "Bool", 1, false};
inline constexpr TShareVarSpec Busy{"Calib", "Busy", "Bool", 1, false};

}  // namespace calib_vars

namespace calibrate_vars {

// Where the top-left, top-right and bottom-left targets are shown, 0..1 of
// the screen, X then Y of each: part of the stored calibration.
inline constexpr std::array<TShareVarSpec, 6> Targets{{
    {"Calibrate", "Ref_TL_X", "Float", 1, true},
    {"Calibrate", "Ref_TL_Y", "Float", 1, true},
    {"Calibrate", "Ref_TR_X", "Float", 1, true},
    {"Calibrate", "Ref_TR_Y", "Float", 1, true},
    {"Calibrate", "Ref_BL_X", "Float", 1, true},
    {"Calibrate", "Ref_BL_Y", "Float", 1, true},
}};

}  // namespace calibrate_vars

}  // namespace tavrel
