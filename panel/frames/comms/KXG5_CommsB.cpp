#include "panel/frames/comms/KXG5_CommsB.h"

#include "contract/CommCatalogue.h"
#include "contract/StatusCatalogue.h"
#include "panel/frames/comms/KXG5_CommsA.h"

#include <vector>

namespace tavrel {

TKXGF5_CommsB::TKXGF5_CommsB(TKXGF5_CommsBView* view) : TKXGF5_Frame(view), view_(view)
{
    if (view_ != nullptr) {
        view_->SetSerialPanelVisible(false);
        view_->SetUsbPanelVisible(false);
    }
    const std::vector<TShareVarBase*> vars = AddLinkVars(poly_);
    port_ = LinkVar(vars, comm_vars::Port);
    baud_ = LinkVar(vars, comm_vars::Baud);
    cycleSize_ = LinkVar(vars, comm_vars::CycleSize);
    length_ = LinkVar(vars, comm_vars::Length);
    lostFiveMin_ = LinkVar(vars, comm_vars::LostFiveMin);
    rate_ = LinkVar(vars, comm_vars::Rate);
    autoDetectBusy_ = LinkVar(vars, comm_vars::AutoDetectBusy);
    reqPriorityLevel_ = AddShareVar(poly_, status_vars::ReqPriorityLevel);
    priorityLevel_ = AddShareVar(poly_, status_vars::PriorityLevel);

    // The link as this panel wants it; pending until the first poll after
    // the panel joins the group.
    LinkVar(vars, comm_vars::Advanced)->SetValueBool(true);
    LinkVar(vars, comm_vars::ReqMuxSize)->SetValueInt(32);
    LinkVar(vars, comm_vars::MuxOrder)->SetValueInt(0);
}

std::string BaudText(int32_t baud)
{
    static constexpr const char* kTexts[] = {"1200", "2400", "4800", "9600", "19200", "38400"};
    if (baud < 0 || baud > 5) return {};
    return kTexts[baud];
}

void TKXGF5_CommsB::Tick()
{
    if (view_ == nullptr) return;
    std::string baudText;
    // No details while the driver searches, nor of a link that a driver
    // which has gone left in the blocks.
    if (autoDetectBusy_->ValueBool() || !DriverPresent(*port_)) {
        view_->SetSerialPanelVisible(false);
        view_->SetUsbPanelVisible(false);
    } else {
        const int32_t p = port_->ValueInt();
        view_->SetSerialPanelVisible(p >= 1 && p <= 8);
        view_->SetUsbPanelVisible(p == 9);
        // A USB sensor has no line speed.
        if (p != 9) baudText = BaudText(baud_->ValueInt());
    }
    view_->SetValueLabel(lb_SerialBaudRate, baudText);
    view_->SetValueLabel(lb_SerialScanRate, std::to_string(rate_->ValueInt()));
    view_->SetValueLabel(lb_SerialSensorSize, std::to_string(length_->ValueInt()));
    view_->SetValueLabel(lb_SerialDataLost, std::to_string(lostFiveMin_->ValueInt()));
    view_->SetValueLabel(lb_UsbScanRate, std::to_string(rate_->ValueInt()));
    view_->SetValueLabel(lb_UsbSensorSize, std::to_string(length_->ValueInt()));
    view_->SetValueLabel(lb_UsbDataLost, std::to_string(lostFiveMin_->ValueInt()));
    SerialAdvancedCheckBoxClick();
    USBAdvancedCheckBoxClick();
    SyncPriorityLevel();
    SyncGlassSelector();
}

void TKXGF5_CommsB::SerialAdvancedCheckBoxClick()
{
    if (view_ == nullptr) return;
    // Shown top to bottom and hidden bottom to top, so that the stacked
    // groups keep their order.
    if (view_->SerialAdvanced().Checked()) {
        view_->SetGroupVisible(gb_SerialAdvanced, true);
        view_->SetGroupVisible(gb_SerialPriority, true);
    } else {
        view_->SetGroupVisible(gb_SerialPriority, false);
        view_->SetGroupVisible(gb_SerialAdvanced, false);
    }
}

void TKXGF5_CommsB::USBAdvancedCheckBoxClick()
{
    if (view_ == nullptr) return;
    if (view_->UsbAdvanced().Checked()) {
        view_->SetGroupVisible(gb_UsbAdvanced, true);
        view_->SetGroupVisible(gb_UsbGlass, true);
        view_->SetGroupVisible(gb_UsbPriority, true);
    } else {
        view_->SetGroupVisible(gb_UsbPriority, false);
        view_->SetGroupVisible(gb_UsbGlass, false);
        view_->SetGroupVisible(gb_UsbAdvanced, false);
    }
}

int TKXGF5_CommsB::GlassRow() { return length_->ValueInt() > 16 ? 1 : 0; }

void TKXGF5_CommsB::USBProjectedCapacitanceRadioButton0Click()
{
    if (view_ == nullptr) return;
    const int row = GlassRow();
    const int index = view_->Glass().ItemIndex();
    const int column = index == 2 ? 2 : index == 1 ? 1 : 0;  // none counts as the thinnest
    SetCycleSize(GlassCycleSizeTable[static_cast<size_t>(row)][static_cast<size_t>(column)]);
}

void TKXGF5_CommsB::SyncGlassSelector()
{
    if (view_ == nullptr) return;
    // Without a stream the sensor size is unknown: a sync then would snap
    // the saved cycle size to the wrong row and reconfigure the sensor
    // whenever the link drops.
    if (length_->ValueInt() <= 0) return;
    const auto& t = GlassCycleSizeTable[static_cast<size_t>(GlassRow())];
    const int32_t c = cycleSize_->ValueInt();
    int k = 0;
    if (c >= (t[0] + t[1]) / 2) k = 1;
    if (c >= (t[1] + t[2]) / 2) k = 2;
    // Moving the selection runs the click handler, which snaps the variable
    // to the table; a value that keeps the selection is left alone.
    view_->Glass().SetItemIndex(k);
}

void TKXGF5_CommsB::SetCycleSize(int value)
{
    if (cycleSize_->ValueInt() != value) cycleSize_->SetValueInt(value);
}

void TKXGF5_CommsB::SerialDriverPriorityLevelRadioButton0Click()
{
    if (view_ != nullptr) PriorityClick(view_->SerialPriority());
}

void TKXGF5_CommsB::USBDriverPriorityLevelRadioButton0Click()
{
    if (view_ != nullptr) PriorityClick(view_->UsbPriority());
}

void TKXGF5_CommsB::PriorityClick(TKXGF5_RadioGroup& group)
{
    if (!syncing_) {
        // The user's choice stays shown until the driver has answered it,
        // whatever level it reports in the meantime.
        priorityLevel_->ValueInt();
        priorityCountAtRequest_ = priorityLevel_->Count();
        priorityAwaited_ = true;
    }
    SetReqPriorityLevel(group.ItemIndex() == kHigh ? 1 : 0);
}

void TKXGF5_CommsB::SetReqPriorityLevel(int value) { reqPriorityLevel_->SetValueInt(value); }

void TKXGF5_CommsB::SyncPriorityLevel()
{
    if (view_ == nullptr) return;
    const int32_t level = priorityLevel_->ValueInt();
    if (priorityAwaited_) {
        // Any write of the driver's level since the choice is its answer,
        // a refusal included.
        if (priorityLevel_->Count() == priorityCountAtRequest_) return;
        priorityAwaited_ = false;
    }
    if (level != 0 && level != 1) return;
    const int item = level == 1 ? kHigh : kNormal;
    syncing_ = true;
    view_->SerialPriority().SetItemIndex(item);
    view_->UsbPriority().SetItemIndex(item);
    syncing_ = false;
}

}  // namespace tavrel
