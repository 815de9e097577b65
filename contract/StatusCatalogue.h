#pragma once

// The Status section of shared variables, as the driver and the control panel
// both create them.

#include "shared/ShareVarEntry.h"

#include <array>

namespace tavrel {

namespace status_vars {

// Command counters: the panel increments them, the driver acts on a non-zero
// value and writes 0 back.
inline constexpr TShareVarSpec Save{"Status", "Save", "Int", 1, false};
inline constexpr TShareVarSpec Load{"Status", "Load", "Int", 1, false};
inline constexpr TShareVarSpec Terminate{"Status", "Terminate", "Int", 1, false};
inline constexpr TShareVarSpec Reset{"Status", "Reset", "Int", 1, false};
// Advanced by the driver once a second.
inline constexpr TShareVarSpec HeartBeat{"Status", "HeartBeat", "Int", 1, false};
// The driver's settings differ from its settings file.
inline constexpr TShareVarSpec Dirty{"Status", "Dirty", "Bool", 1, false};
inline constexpr TShareVarSpec LogRecord{"Status", "LogRecord", "Int", 1, false};
inline constexpr TShareVarSpec LogPlay{"Status", "LogPlay", "Int", 1, false};
inline constexpr TShareVarSpec LogStop{"Status", "LogStop", "Int", 1, false};
// The process priority asked for, and the one in force.
inline constexpr TShareVarSpec ReqPriorityLevel{"Status", "ReqPriorityLevel", "Int", 1, true};
inline constexpr TShareVarSpec PriorityLevel{"Status", "PriorityLevel", "Int", 1, false};

// Every variable of the section, in the driver's order of creation.
inline constexpr std::array<TShareVarSpec, 11> All{Save,      Load,    Terminate, Reset,   HeartBeat,       Dirty,
                                                   LogRecord, LogPlay, LogStop,   ReqPriorityLevel, PriorityLevel};

}  // namespace status_vars

// The driver's single-instance lock: held by a running driver for its life.
inline constexpr const char* kDriverInstanceLock = "KX5_INST";

}  // namespace tavrel
