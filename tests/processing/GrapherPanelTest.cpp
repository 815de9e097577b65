// The profile publisher with a real panel attached: a helper process joins
// the group as a slave, as the control panel does.
#include "driver/processing/KX5_Grapher.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Feeds the same profile twice, once with no slave in the group and once after the helper has
// joined, and reads the shared variables after each call.
TEST(GrapherPanel, PublishesOnlyWhileAPanelIsAttached)
{
    platform::ManualExecutor executor;
    TShareManager manager(&executor);
    manager.SetGrpName("GraphTest");
    manager.SetMaster(true);
    TKX5_Grapher grapher;
    grapher.SetChannel(0);
    manager.SetActive(true);
    ASSERT_TRUE(manager.GetActive());
    TShareVarBase* length = grapher.LengthVar();
    TShareVarBase* diff = grapher.DiffVar();
    // The constructor's initial values go out at the first poll.
    ASSERT_TRUE(executor.PumpUntil([&] { return !length->GetPendingWrite() && !diff->GetPendingWrite(); }, 10s));

    // The values step by 1.5 from -7 and miss zero, so element 3 (-2.5) still reading 0 after the
    // first call shows that nothing was written.
    std::vector<float> profile(32);
    for (int i = 0; i < 32; ++i) {
        profile[i] = 1.5f * static_cast<float>(i) - 7.0f;
    }
    grapher.Input(nullptr, 32, profile.data());
    EXPECT_EQ(length->ValueInt(), 0) << "published without a panel";
    EXPECT_EQ(diff->GetValueFloatA(3), 0.0f);

    // Marks the elements behind the 32 that will be published, so a write past the given length
    // would show as a lost 99.
    for (int i = 32; i < 66; ++i) {
        diff->SetValueFloatXA(i, 99.0f);
    }
    const std::string stop = (test::CaseDir() / "stop").string();
    const std::filesystem::path helper = test::HelperDir() / "processing_panel_helper";
    test::ChildProcess child(helper, {"GraphTest", stop});
    ASSERT_TRUE(child.Started()) << helper;
    const bool attached = executor.PumpUntil([&] { return length->GetSlaveCount() > 0; }, 20s);

    // The second profile goes in while the helper is still attached, before the stop file is
    // created.
    if (attached) {
        grapher.Input(nullptr, 32, profile.data());
    }
    // The stop file and the wait come before the assertion on attached, because a failing ASSERT
    // leaves the test at once and would skip both.
    std::ofstream(stop).put('x');
    const int status = child.Wait(20s);
    ASSERT_TRUE(attached) << "the panel helper never joined";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(length->ValueInt(), 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(diff->GetValueFloatA(i), profile[i]) << i;
    }
    for (int i = 32; i < 66; ++i) {
        EXPECT_EQ(diff->GetValueFloatA(i), 99.0f) << i;
    }
    manager.SetActive(false);
}

}  // namespace
}  // namespace tavrel
