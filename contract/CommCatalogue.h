#pragma once

// The link's shared variables (section Comm) that the driver and the control
// panel both create.

#include "shared/ShareVarEntry.h"

#include <array>

namespace tavrel::comm_vars {

// Port and speed, asked for and in use (TCommType, TBaudType).
inline constexpr TShareVarSpec ReqPort{"Comm", "ReqPort", "Int", 1, true};
inline constexpr TShareVarSpec Port{"Comm", "Port", "Int", 1, true};
inline constexpr TShareVarSpec ReqBaud{"Comm", "ReqBaud", "Int", 1, true};
inline constexpr TShareVarSpec Baud{"Comm", "Baud", "Int", 1, false};
// The USB sensor's cycle size, which follows the glass thickness.
inline constexpr TShareVarSpec CycleSize{"Comm", "CycleSize", "Int", 1, true};
inline constexpr TShareVarSpec Advanced{"Comm", "Advanced", "Bool", 1, true};
inline constexpr TShareVarSpec ReqMuxSize{"Comm", "ReqMuxSize", "Int", 1, true};
inline constexpr TShareVarSpec MuxOrder{"Comm", "MuxOrder", "Int", 1, true};
inline constexpr TShareVarSpec ReqOpen{"Comm", "ReqOpen", "Bool", 1, true};
inline constexpr TShareVarSpec DevOpen{"Comm", "DevOpen", "Bool", 1, false};
inline constexpr TShareVarSpec Active{"Comm", "Active", "Bool", 1, false};
inline constexpr TShareVarSpec Valid{"Comm", "Valid", "Bool", 1, false};
// Channels per packet of the accepted stream; 0 while there is none.
inline constexpr TShareVarSpec Length{"Comm", "Length", "Int", 1, false};
inline constexpr TShareVarSpec Lost{"Comm", "Lost", "Int", 1, false};
inline constexpr TShareVarSpec LostFiveMin{"Comm", "LostFiveMin", "Int", 1, false};
inline constexpr TShareVarSpec Rate{"Comm", "Rate", "Int", 1, false};
inline constexpr TShareVarSpec AutoDetect{"Comm", "AutoDetect", "Bool", 1, true};
inline constexpr TShareVarSpec AutoDetectBusy{"Comm", "AutoDetectBusy", "Bool", 1, false};
// Whether the search tries the USB sensor; AutoDetectCom1..8 are the serial ports'.
inline constexpr TShareVarSpec AutoDetectUSB{"Comm", "AutoDetectUSB", "Bool", 1, true};

// What a panel's connection frames create, in their order.
inline constexpr std::array<TShareVarSpec, 17> PanelLink{
    ReqPort, Port,  ReqBaud, Baud,   CycleSize, Advanced,    ReqMuxSize, MuxOrder,   ReqOpen,
    DevOpen, Active, Valid,  Length, LostFiveMin, Rate, AutoDetect, AutoDetectBusy,
};

}  // namespace tavrel::comm_vars
