#pragma once

#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// The visible side of the connection status frame.
class TKXGF5_CommsAView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_CommsAView() = default;
    virtual void SetStatusLines(const std::vector<std::string>& lines) = 0;
    virtual void SetStatusColor(uint32_t color) = 0;  // $00BBGGRR
};

// The "Connection Status" box: keeps the driver's search for the sensor
// switched on and says, in red while it searches and in green once it has
// found the sensor, on which port the touch screen is; in red, that there is
// no driver to search.
class TKXGF5_CommsA : public TObject, public TKXGF5_Frame {
public:
    static constexpr uint32_t kSearchingColor = 0x000000FF;  // pure red
    static constexpr uint32_t kFoundColor = 0x0000FF00;      // pure green
    static constexpr uint32_t kNoDriverColor = kSearchingColor;

    explicit TKXGF5_CommsA(TKXGF5_CommsAView* view);

    void Tick() override;

    const std::vector<std::string>& StatusLines() const { return lines_; }
    uint32_t StatusColor() const { return color_; }

private:
    TKXGF5_CommsAView* view_;
    std::vector<std::string> lines_;
    uint32_t color_ = kSearchingColor;

    TShareVarPoly poly_;
    TShareVarBase* port_ = nullptr;
    TShareVarBase* autoDetect_ = nullptr;
    TShareVarBase* autoDetectBusy_ = nullptr;
};

// The port line of the status box for a Comm/Port value: "Com 1" to "Com 8",
// "USB", or a single blank for anything else.
std::string PortLine(int32_t port);

// Where FrameResize puts the status box within its group.
TKX5_Bounds CommsALayout(int groupWidth, int groupHeight);

// Creates the link variables that both connection frames share, in their
// order, and returns them by the list's index.
std::vector<TShareVarBase*> AddLinkVars(TShareVarPoly& poly);
// The variable of vars (as AddLinkVars made them) that spec names.
TShareVarBase* LinkVar(const std::vector<TShareVarBase*>& vars, const TShareVarSpec& spec);

}  // namespace tavrel
