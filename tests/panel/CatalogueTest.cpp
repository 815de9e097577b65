// The panel and the driver must name every variable they share identically,
// or a typo would split one variable into two that never meet.

#include "contract/StatusCatalogue.h"
#include "driver/host/KX5_Output.h"
#include "driver/host/KX5_ProcessFrm.h"
#include "driver/host/KX5_Status.h"
#include "driver/processing/KX5_AutoThreshold.h"
#include "driver/processing/KX5_Grapher.h"
#include "panel/frames/comms/KXG5_Status.h"
#include "panel/frames/graph/KXG5_Graph.h"
#include "panel/frames/monitor/KXG5_Monitor.h"
#include "panel/frames/sense/KXG5_SenseA.h"
#include "panel/frames/window/KXG5_Main.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "shared/ShareManBase.h"
#include "tests/panel/RecordingLauncher.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tavrel {
namespace {

using Identity = std::tuple<std::string, std::string, std::string, int>;

// Copies the identities of the registry entries in the half-open range [from, to). Callers read
// the registry's size before and after building an object, so the range between holds what that
// object registered; this relies on new variables being appended. The tuples own their strings,
// and two are equal only if section, name, type and count all agree, so a right name with another
// type still fails a lookup.
std::vector<Identity> Registered(size_t from, size_t to)
{
    std::vector<Identity> out;
    const auto& reg = TShareManBase::GetShareManBase()->Registry();
    for (size_t i = from; i < to; ++i)
        out.emplace_back(reg[i]->SecName(), reg[i]->VarName(), reg[i]->GetVarType(), reg[i]->VarCount());
    return out;
}

// Builds the driver's status object first and the panel's second in one process, so that one
// registry holds both sets with driverEnd as the border between them.
TEST(StatusCatalogue, EveryVariableThePanelRegistersIsOneTheDriverRegisters)
{
    platform::FakeProcessPriority priority;
    auto driver = std::make_unique<TKX5_Status>(priority);
    const size_t driverEnd = TShareManBase::GetShareManBase()->Registry().size();
    // Starting at 0 takes every entry so far as the driver's. The size check against the catalogue
    // further down therefore holds only if the registry was empty when the test began.
    const std::vector<Identity> driverVars = Registered(0, driverEnd);

    test::RecordingLauncher launcher;
    auto panel = std::make_unique<TKXGF5_Status>(launcher, "/nowhere/Tavrel_Driver", nullptr);
    const std::vector<Identity> panelVars =
        Registered(driverEnd, TShareManBase::GetShareManBase()->Registry().size());

    // An exact count, checked first, keeps the loop from passing just because the panel registered
    // nothing.
    ASSERT_EQ(panelVars.size(), 9u);
    for (const Identity& v : panelVars) {
        EXPECT_NE(std::find(driverVars.begin(), driverVars.end(), v), driverVars.end())
            << std::get<0>(v) << "/" << std::get<1>(v) << " " << std::get<2>(v) << std::get<3>(v);
    }
    // The driver creates the whole section as the catalogue lists it.
    ASSERT_EQ(driverVars.size(), status_vars::All.size());
    // The sizes were asserted equal, so All[i] stays in range. Comparing by position also fixes
    // the order in which the driver registers, not just the set of names.
    for (size_t i = 0; i < driverVars.size(); ++i) {
        EXPECT_EQ(std::get<1>(driverVars[i]), status_vars::All[i].Name);
    }
}

TEST(PanelCatalogue, EveryVariableOfThePanelsFramesIsOneTheDriverRegisters)
{
    // The whole driver, as its program builds it.
    platform::ManualExecutor executor;
    platform::ManualTickClock clock;
    platform::FakePointerDisplay pointer;
    platform::RecordingMouseInput mouse;
    platform::FakeProcessPriority priority;
    platform::FixedScreenSize screen{1024, 768};
    platform::FakeDeviceInterfaces devices;
    auto newPort = [] { return std::make_unique<platform::FakeSerialPort>(); };
    auto driver = std::make_unique<TKX5_ProcessForm>(
        TKX5_ProcessPlatform{executor, clock, pointer, mouse, priority, screen, newPort, devices},
        test::CaseDir() / "Tavrel_Driver", nullptr);
    // Read after the driver is complete and before the panel exists. Moved below the panel's
    // construction, it would put the panel's own variables on the driver's side and leave
    // panelVars empty.
    const size_t driverEnd = TShareManBase::GetShareManBase()->Registry().size();
    const std::vector<Identity> driverVars = Registered(0, driverEnd);

    // The whole panel, with every frame built so far.
    test::RecordingLauncher launcher;
    auto panel = std::make_unique<TKXGF5_Main>(TKXGF5_MainPlatform{executor, launcher}, "/nowhere/Tavrel_Control",
                                               nullptr, nullptr, TKXGF5_FrameViews{});
    const std::vector<Identity> panelVars =
        Registered(driverEnd, TShareManBase::GetShareManBase()->Registry().size());

    // Collected because the loop only judges variables that exist: a frame that registered nothing
    // would go unnoticed without the check for its section at the end.
    std::set<std::string> sections;
    for (const Identity& v : panelVars) {
        sections.insert(std::get<0>(v));
        EXPECT_NE(std::find(driverVars.begin(), driverVars.end(), v), driverVars.end())
            << std::get<0>(v) << "/" << std::get<1>(v) << " " << std::get<2>(v) << std::get<3>(v);
    }
    for (const char* section : {"Status", "Comm", "Output", "Edge", "DeWiggle"})
        EXPECT_TRUE(sections.count(section)) << "the panel shares the " << section << " section";
}

// The live views: each frame's variables, in its order, are all the driver's.
TEST(LiveViewCatalogue, EveryVariableTheFramesRegisterIsOneTheDriverRegisters)
{
    platform::ManualTickClock clock;
    platform::FixedScreenSize screen{1024, 768};
    // Not 0 as in the tests above: only what the four objects below register counts as the
    // driver's here.
    const size_t start = TShareManBase::GetShareManBase()->Registry().size();
    auto levels = std::make_unique<TKX5_AutoThreshold>(clock);
    auto grapherX = std::make_unique<TKX5_Grapher>();
    auto grapherY = std::make_unique<TKX5_Grapher>();
    // Has to come before the names are copied into driverVars, since the graph frame registers
    // variables under both Grapher0 and Grapher1.
    grapherY->SetChannel(1);
    auto output = std::make_unique<TKX5_Output>(clock, screen);
    const size_t driverEnd = TShareManBase::GetShareManBase()->Registry().size();
    const std::vector<Identity> driverVars = Registered(start, driverEnd);

    struct Frame {
        // A factory rather than a finished frame, because registration has to happen inside the
        // loop, between the two readings of the registry's size.
        std::function<std::unique_ptr<TObject>()> make;
        std::vector<std::string> names;  // Section/Name, in order
    };
    const Frame frames[] = {
        {[] { return std::make_unique<TKXGF5_SenseA>(nullptr); },
         {"Sense/FixedThreshold", "Sense/TouchRatio", "Sense/PressRatio", "Sense/TrackThresh", "Sense/TouchThresh",
          "Sense/PressThresh", "Sense/PressValue", "Sense/Advanced", "Sense/State", "Sense/Start", "Sense/Cancel",
          "Sense/Busy", "Sense/CountRatio0", "Sense/CountRatio1", "Sense/CountRatio2", "Sense/ChangeStart",
          "Sense/ChangeStop", "Sense/ChangeCancel", "Sense/ChangeBusy", "Sense/ChangeTimeMilliSecs",
          "Sense/ChangeTimer"}},
        {[] { return std::make_unique<TKXGF5_Graph>(nullptr); },
         {"Grapher0/Length", "Grapher0/Diff", "Grapher1/Length", "Grapher1/Diff"}},
        {[] { return std::make_unique<TKXGF5_Monitor>(nullptr); }, {"Output/X", "Output/Y", "Output/Button"}},
    };
    for (const Frame& f : frames) {
        // Read again for each frame, so the range covers this frame alone, whatever became of the
        // previous one, which is destroyed at the end of its round.
        const size_t from = TShareManBase::GetShareManBase()->Registry().size();
        const std::unique_ptr<TObject> frame = f.make();
        const std::vector<Identity> panelVars = Registered(from, TShareManBase::GetShareManBase()->Registry().size());
        // Stops before names[i] could run past the list, and reports a frame with too few or too
        // many variables by its first expected name.
        ASSERT_EQ(panelVars.size(), f.names.size()) << f.names.front();
        for (size_t i = 0; i < panelVars.size(); ++i) {
            const Identity& v = panelVars[i];
            // The fixed list pins spelling and order by itself, so a change made on both sides at
            // once is still noticed.
            EXPECT_EQ(std::get<0>(v) + "/" + std::get<1>(v), f.names[i]);
            EXPECT_NE(std::find(driverVars.begin(), driverVars.end(), v), driverVars.end())
                << std::get<0>(v) << "/" << std::get<1>(v) << " " << std::get<2>(v) << std::get<3>(v);
        }
    }
}

}  // namespace
}  // namespace tavrel
