#include "panel/frames/common/KXG5_Presence.h"

#include "contract/StatusCatalogue.h"
#include "platform/TickClock.h"

namespace tavrel {

TKXGF5_Presence::TKXGF5_Presence(const platform::TickClock& clock) : clock_(clock)
{
    heartBeat_ = AddShareVar(poly_, status_vars::HeartBeat);
}

bool TKXGF5_Presence::Marked() const { return heartBeat_->GetMasterCount() > 0; }

bool TKXGF5_Presence::Present() { return Update(Marked(), heartBeat_->ValueInt(), clock_.TickCount()); }

bool TKXGF5_Presence::Update(bool marked, int32_t beat, uint32_t now)
{
    if (!marked) {
        seen_ = false;
        return false;
    }
    // A mark first seen counts as a beat now: a running driver shows at
    // once, and a heart that then stands still is found out within kStillMs.
    // Any change is a beat, the wrap of the count included.
    if (!seen_ || beat != lastBeat_) {
        seen_ = true;
        lastBeat_ = beat;
        movedAt_ = now;
    }
    return platform::TicksSince(movedAt_, now) < kStillMs;
}

}  // namespace tavrel
