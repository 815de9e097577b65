#include "panel/frames/comms/KXG5_CommsA.h"

#include "contract/CommCatalogue.h"

#include <string_view>

namespace tavrel {

std::vector<TShareVarBase*> AddLinkVars(TShareVarPoly& poly)
{
    std::vector<TShareVarBase*> vars;
    for (const TShareVarSpec& spec : comm_vars::PanelLink) vars.push_back(AddShareVar(poly, spec));
    return vars;
}

TShareVarBase* LinkVar(const std::vector<TShareVarBase*>& vars, const TShareVarSpec& spec)
{
    for (size_t i = 0; i < comm_vars::PanelLink.size(); ++i)
        if (std::string_view(comm_vars::PanelLink[i].Name) == spec.Name) return vars[i];
    return nullptr;
}

TKXGF5_CommsA::TKXGF5_CommsA(TKXGF5_CommsAView* view) : TKXGF5_Frame(view), view_(view)
{
    const std::vector<TShareVarBase*> vars = AddLinkVars(poly_);
    port_ = LinkVar(vars, comm_vars::Port);
    autoDetect_ = LinkVar(vars, comm_vars::AutoDetect);
    autoDetectBusy_ = LinkVar(vars, comm_vars::AutoDetectBusy);
    // Pending until the first poll after the panel joins the group.
    autoDetect_->SetValueBool(true);
}

std::string PortLine(int32_t port)
{
    if (port >= 1 && port <= 8) return "Com " + std::to_string(port);
    if (port == 9) return "USB";
    return " ";
}

void TKXGF5_CommsA::Tick()
{
    // Every second, so that a driver started later, or one whose settings
    // turned the search off, searches again.
    autoDetect_->SetValueBool(true);
    if (!DriverPresent(*port_)) {
        // What a driver that has gone left in the blocks is no link.
        color_ = kNoDriverColor;
        lines_ = {"", "Driver", "Not", "Present", " "};
    } else if (autoDetectBusy_->ValueBool()) {
        color_ = kSearchingColor;
        lines_ = {"", "Searching", "for", "Connected", "Touchscreen"};
        lines_.push_back(PortLine(port_->ValueInt()));
    } else {
        color_ = kFoundColor;
        lines_ = {"", "Touchscreen", "Found on"};
        lines_.push_back(PortLine(port_->ValueInt()));
        lines_.push_back(" ");
    }
    if (view_ != nullptr) {
        view_->SetStatusColor(color_);
        view_->SetStatusLines(lines_);
    }
}

TKX5_Bounds CommsALayout(int groupWidth, int groupHeight)
{
    const int a = groupWidth / 10;
    const int b = groupHeight / 12;
    return {a, 2 * b, 8 * a, 9 * b};
}

}  // namespace tavrel
