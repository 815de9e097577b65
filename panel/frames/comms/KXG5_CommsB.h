#pragma once

#include "panel/frames/common/KXG5_Controls.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <array>
#include <cstdint>
#include <string>

namespace tavrel {

// The value labels of the detail panels.
enum TKXGF5_CommsBLabel : int {
    lb_SerialBaudRate = 0,
    lb_SerialScanRate,
    lb_SerialSensorSize,
    lb_SerialDataLost,
    lb_UsbScanRate,
    lb_UsbSensorSize,
    lb_UsbDataLost,
    lb_Count
};

// The groups that an "Advanced" box shows and hides.
enum TKXGF5_CommsBGroup : int {
    gb_SerialAdvanced = 0,
    gb_SerialPriority,
    gb_UsbAdvanced,
    gb_UsbGlass,
    gb_UsbPriority,
    gb_Count
};

// The visible side of the connection detail frame. The priority groups hold
// "High" (item 0) and "Normal" (item 1); the glass group "1", "2" and "3",
// thin to thick.
class TKXGF5_CommsBView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_CommsBView() = default;
    virtual void SetSerialPanelVisible(bool visible) = 0;
    virtual void SetUsbPanelVisible(bool visible) = 0;
    virtual void SetValueLabel(TKXGF5_CommsBLabel label, const std::string& text) = 0;
    virtual void SetGroupVisible(TKXGF5_CommsBGroup group, bool visible) = 0;
    virtual TKXGF5_CheckBox& SerialAdvanced() = 0;
    virtual TKXGF5_CheckBox& UsbAdvanced() = 0;
    virtual TKXGF5_RadioGroup& SerialPriority() = 0;
    virtual TKXGF5_RadioGroup& UsbPriority() = 0;
    virtual TKXGF5_RadioGroup& Glass() = 0;
};

// The link's details on request, the glass thickness of a USB sensor and the
// driver's priority. Sets three link options once, when the panel starts.
class TKXGF5_CommsB : public TObject, public TKXGF5_Frame {
public:
    enum : int { kHigh = 0, kNormal = 1 };
    // Comm/CycleSize by sensor size (16 channels or fewer, more) and glass,
    // thin to thick.
    static constexpr std::array<std::array<int, 3>, 2> GlassCycleSizeTable = {{{4, 12, 15}, {2, 8, 14}}};

    explicit TKXGF5_CommsB(TKXGF5_CommsBView* view);

    void Tick() override;

    // Control handlers.
    void SerialAdvancedCheckBoxClick();
    void USBAdvancedCheckBoxClick();
    void USBProjectedCapacitanceRadioButton0Click();
    void SerialDriverPriorityLevelRadioButton0Click();
    void USBDriverPriorityLevelRadioButton0Click();

    void SyncGlassSelector();
    void SetCycleSize(int value);
    void SetReqPriorityLevel(int value);
    void SyncPriorityLevel();

private:
    int GlassRow();
    void PriorityClick(TKXGF5_RadioGroup& group);

    TKXGF5_CommsBView* view_;
    // A sync is moving the radio buttons: their handlers echo, the user did
    // not choose.
    bool syncing_ = false;
    // The user chose a priority that the driver has not answered yet: the
    // change counter of Status/PriorityLevel when the choice was made.
    bool priorityAwaited_ = false;
    uint8_t priorityCountAtRequest_ = 0;

    TShareVarPoly poly_;
    TShareVarBase* port_ = nullptr;
    TShareVarBase* baud_ = nullptr;
    TShareVarBase* cycleSize_ = nullptr;
    TShareVarBase* length_ = nullptr;
    TShareVarBase* lostFiveMin_ = nullptr;
    TShareVarBase* rate_ = nullptr;
    TShareVarBase* autoDetectBusy_ = nullptr;
    TShareVarBase* reqPriorityLevel_ = nullptr;
    TShareVarBase* priorityLevel_ = nullptr;
};

// The baud text for a Comm/Baud value: "1200" to "38400", empty for the
// automatic speed and anything else.
std::string BaudText(int32_t baud);

}  // namespace tavrel
