#pragma once

#include "shared/ShareVarPoly.h"

#include <cstdint>

namespace tavrel {

namespace platform {
class TickClock;
}

// Whether a driver is there for the panel: the group's master mark, and a
// heartbeat that has moved lately. A driver that is stopped or hangs keeps
// its mark while its heart stands still, and a peer that died as master can
// leave a mark with no heart at all; neither answers the panel. This is the
// one source of presence: the indicator, the greying of controls that act
// through the driver, and the stop and save logic all ask it.
class TKXGF5_Presence {
public:
    // The heartbeat may stand still this long and the driver still counts as
    // there: it beats once a second, and a busy machine may delay a beat or
    // two.
    static constexpr uint32_t kStillMs = 4000;

    // Registers the heartbeat variable: construct before sharing starts.
    explicit TKXGF5_Presence(const platform::TickClock& clock);

    // A master is attached to the group.
    bool Marked() const;
    // Marked, and the heartbeat seen moving within kStillMs.
    bool Present();

    // The rule on given readings, for the checks: the mark, the heartbeat
    // value and the tick count now. A mark first seen counts as a beat at
    // that moment; a lost mark forgets what was seen.
    bool Update(bool marked, int32_t beat, uint32_t now);

private:
    const platform::TickClock& clock_;
    TShareVarPoly poly_;
    TShareVarBase* heartBeat_ = nullptr;
    bool seen_ = false;
    int32_t lastBeat_ = 0;
    uint32_t movedAt_ = 0;
};

}  // namespace tavrel
