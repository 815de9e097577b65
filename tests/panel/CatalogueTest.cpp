// The panel and the driver must name every Status variable identically, or a
// typo would split one variable into two that never meet.

#include "driver/host/KX5_Status.h"
#include "driver/host/StatusCatalogue.h"
#include "panel/frames/KXG5_Status.h"
#include "platform/fake/FakeProcessPriority.h"
#include "shared/ShareManBase.h"
#include "tests/panel/RecordingLauncher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tavrel {
namespace {

using Identity = std::tuple<std::string, std::string, std::string, int>;

std::vector<Identity> Registered(size_t from, size_t to)
{
    std::vector<Identity> out;
    const auto& reg = TShareManBase::GetShareManBase()->Registry();
    for (size_t i = from; i < to; ++i)
        out.emplace_back(reg[i]->SecName(), reg[i]->VarName(), reg[i]->GetVarType(), reg[i]->VarCount());
    return out;
}

TEST(StatusCatalogue, EveryVariableThePanelRegistersIsOneTheDriverRegisters)
{
    platform::FakeProcessPriority priority;
    auto driver = std::make_unique<TKX5_Status>(priority);
    const size_t driverEnd = TShareManBase::GetShareManBase()->Registry().size();
    const std::vector<Identity> driverVars = Registered(0, driverEnd);

    test::RecordingLauncher launcher;
    auto panel = std::make_unique<TKXGF5_Status>(launcher, "/nowhere/Tavrel_Driver", nullptr);
    const std::vector<Identity> panelVars =
        Registered(driverEnd, TShareManBase::GetShareManBase()->Registry().size());

    ASSERT_EQ(panelVars.size(), 9u);
    for (const Identity& v : panelVars) {
        EXPECT_NE(std::find(driverVars.begin(), driverVars.end(), v), driverVars.end())
            << std::get<0>(v) << "/" << std::get<1>(v) << " " << std::get<2>(v) << std::get<3>(v);
    }
    // The driver creates the whole section as the catalogue lists it.
    ASSERT_EQ(driverVars.size(), status_vars::All.size());
    for (size_t i = 0; i < driverVars.size(); ++i) {
        EXPECT_EQ(std::get<1>(driverVars[i]), status_vars::All[i].Name);
    }
}

}  // namespace
}  // namespace tavrel
