// The right-click window on a real X server: when it shows, where it sits,
// what it stores, its colour, its close box, and a right-click delivered
// through it. One Xvfb and one Qt application per test process (ctest runs
// every case in its own process).
#include "driver/host/KX5_Output.h"
#include "driver/host/RightClickUnit.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/qt/QtScreenSize.h"
#include "platform/x11/X11MouseInput.h"
#include "tests/host/XProbe.h"
#include "tests/processing/ShareTestSupport.h"
#include "tests/support/TestDirs.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::FindVar;
using G = test::XProbe::Geometry;

constexpr auto kServerTimeout = 20s;  // the X server showing a change, on a busy machine

test::XvfbServer* g_server = nullptr;
QApplication* g_app = nullptr;

class RightClickWindowE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!test::XvfbServer::Installed()) return;
        g_server = new test::XvfbServer(1024, 768);
        if (!g_server->Start()) return;
        setenv("DISPLAY", g_server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The private server has no session bus; looking for one only leaks
        // inside the bus library.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        static int argc = 1;
        static char name[] = "right_click_e2e";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
    }
    // One application and one server for all cases of the process: Qt cannot
    // start a second application in one process.
    static void TearDownTestSuite()
    {
        delete g_app;
        g_app = nullptr;
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override
    {
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(g_app, nullptr) << (g_server != nullptr ? g_server->Error() : std::string("no server"));
        calibPoly_ = std::make_unique<TShareVarPoly>();
        calibPoly_->AddItem("Calib", "Busy", "Bool", 1, nullptr, nullptr, false)->SetValueBoolX(false);
        output_ = std::make_unique<TKX5_Output>(clock_, screen_);
        form_ = std::make_unique<TRightClickForm>(screen_);
        probe_ = std::make_unique<test::XProbe>(g_server->Display());
        ASSERT_TRUE(probe_->Open());
        sharing_ = std::make_unique<test::HandPolledSharing>();
        ASSERT_TRUE(sharing_->Activate());  // the default place arrives here
        Pump();
    }
    void TearDown() override
    {
        sharing_.reset();
        form_.reset();
        output_.reset();
        calibPoly_.reset();
        Pump();
    }

    static void Pump()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    TShareVarBase& Out(const char* name) { return *FindVar("Output", name); }
    // One of the window's seconds: its poll, then a shared-variable poll.
    void Second()
    {
        form_->KX5_OutputPanel1.DoPoll(nullptr);
        sharing_->Poll();
        Pump();
    }
    uint64_t Window() const { return static_cast<uint64_t>(form_->winId()); }
    // Waits until the server shows the window as expected.
    bool WaitFor(const G& expected)
    {
        return test::WaitUntil(
            [&] {
                Pump();
                return probe_->WindowGeometry(Window()) == expected;
            },
            kServerTimeout);
    }
    bool WaitHidden()
    {
        return test::WaitUntil(
            [&] {
                Pump();
                return !probe_->WindowGeometry(Window()).viewable;
            },
            kServerTimeout);
    }
    void SwitchOn()
    {
        output_->SetPressType(mpt_SelectMoveRelease);
        output_->SetEnabled1(true);
        Out("RC_Enabled").SetValueBool(true);
        Feed(0.5f, 0.5f, 0.0f);  // publishes that right-click is available
        sharing_->Poll();
        output_->DoPanelPoll(nullptr);
    }
    void Feed(float x, float y, float m) { output_->Input(nullptr, x, y, m, 20.0f, 40.0f, 0, 100); }

    platform::ManualTickClock clock_{1000};
    platform::QtScreenSize screen_;
    std::unique_ptr<TShareVarPoly> calibPoly_;
    std::unique_ptr<TKX5_Output> output_;
    std::unique_ptr<TRightClickForm> form_;
    std::unique_ptr<test::XProbe> probe_;
    std::unique_ptr<test::HandPolledSharing> sharing_;
};

TEST_F(RightClickWindowE2E, IsAStayOnTopToolWindowThatTakesNoFocus)
{
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Right Click"));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form_->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(form_->isVisible()) << "hidden when created";
    EXPECT_EQ(screen_.Width(), 1024);
    EXPECT_EQ(screen_.Height(), 768);
}

TEST_F(RightClickWindowE2E, ShowsOnlyWhenRightClickIsOnAndNoCalibrationRuns)
{
    Out("RC_Enabled").SetValueBool(true);
    output_->SetPressType(mpt_Move);
    Feed(0.5f, 0.5f, 0.0f);
    Second();
    EXPECT_FALSE(form_->isVisible()) << "mpt_Move offers no right-click";

    SwitchOn();
    Second();
    ASSERT_TRUE(WaitFor({1024 - 130, 0, 130, 135, true})) << "the top-right corner, 130 x 135";

    FindVar("Calib", "Busy")->SetValueBool(true);
    Second();
    EXPECT_TRUE(WaitHidden()) << "hidden during a calibration";
    FindVar("Calib", "Busy")->SetValueBool(false);
    Second();
    EXPECT_TRUE(WaitFor({1024 - 130, 0, 130, 135, true})) << "back at the same place";
}

TEST_F(RightClickWindowE2E, IsHeldOnTheScreen)
{
    SwitchOn();
    // A window wider than the screen and off its left edge, from the file.
    Out("RC_Panel_X").SetValueInt(-50);
    Out("RC_Panel_W").SetValueInt(2000);
    sharing_->Poll();
    Second();
    EXPECT_TRUE(WaitFor({0, 0, 1024, 135, true}));
    EXPECT_EQ(Out("RC_Panel_X").ValueInt(), 0);
    EXPECT_EQ(Out("RC_Panel_W").ValueInt(), 1024);

    // Dragged partly off the right edge: pulled back to meet it.
    form_->move(950, 300);
    form_->resize(130, 135);
    Pump();
    Second();
    EXPECT_TRUE(WaitFor({1024 - 130, 300, 130, 135, true}));
    EXPECT_EQ(Out("RC_Panel_X").ValueInt(), 1024 - 130);
    EXPECT_EQ(Out("RC_Panel_Y").ValueInt(), 300);
}

TEST_F(RightClickWindowE2E, ItsPlaceSurvivesSaveAndLoadWithoutCreeping)
{
    SwitchOn();
    Second();
    form_->move(200, 150);
    form_->resize(170, 110);
    Pump();
    Second();
    const G placed{200, 150, 170, 110, true};
    ASSERT_TRUE(WaitFor(placed));

    TShareManBase* man = TShareManBase::Existing();
    man->SetFileName((test::CaseDir() / "Tavrel.INI").string());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        man->SaveIni();
        // Elsewhere meanwhile; the load brings it back.
        form_->move(10, 10);
        Pump();
        man->LoadIni();
        sharing_->Poll();
        sharing_->Poll();
        Second();
        EXPECT_TRUE(WaitFor(placed));
        EXPECT_EQ(Out("RC_Panel_W").ValueInt(), 170);
        EXPECT_EQ(Out("RC_Panel_H").ValueInt(), 110);
    }
}

TEST_F(RightClickWindowE2E, ArmsTurnsGreenAndDeliversARightClick)
{
    ASSERT_TRUE(probe_->CreateCatcher());
    std::string why;
    auto mouse = platform::X11MouseInput::Open(g_server->Display().c_str(), &why);
    ASSERT_NE(mouse, nullptr) << why;
    output_->OnMouseSend = [&mouse](TObject*, TWinVersionType, uint32_t flags, int32_t dx, int32_t dy, uint32_t) {
        mouse->Send(flags, dx, dy);
    };
    SwitchOn();
    Second();
    ASSERT_TRUE(WaitFor({1024 - 130, 0, 130, 135, true}));
    EXPECT_NE(probe_->Pixel(Window(), 60, 60), 0x00FF00u);

    // A press on the window arms: the pointer moves there, no button.
    Feed(0.93f, 0.09f, 50.0f);
    clock_.Advance(100);
    Feed(0.93f, 0.09f, 0.0f);
    EXPECT_TRUE(output_->Armed());
    sharing_->Poll();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            Pump();
            return probe_->Pixel(Window(), 60, 60) == 0x00FF00u;
        },
        kServerTimeout))
        << "green while armed";

    // The next press elsewhere is a right-click at its place.
    clock_.Advance(1500);
    Feed(0.25f, 0.5f, 50.0f);
    test::XProbe::Press press;
    ASSERT_TRUE(probe_->NextPress(press, kServerTimeout)) << "no button reached the window below";
    EXPECT_EQ(press.button, 3u);
    EXPECT_EQ(press.x, 255);
    EXPECT_EQ(press.y, 383);
    EXPECT_TRUE(probe_->WaitForPointer(255, 383, 0, kServerTimeout)) << "and released";
    Feed(0.25f, 0.5f, 0.0f);
    output_->DoPanelPoll(nullptr);
    sharing_->Poll();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            Pump();
            return probe_->Pixel(Window(), 60, 60) != 0x00FF00u;
        },
        kServerTimeout))
        << "no longer green";
    output_->OnMouseSend = nullptr;
}

TEST_F(RightClickWindowE2E, TheCloseBoxSwitchesRightClickOff)
{
    SwitchOn();
    Second();
    ASSERT_TRUE(WaitFor({1024 - 130, 0, 130, 135, true}));
    probe_->SendDeleteWindow(Window());
    EXPECT_TRUE(WaitHidden());
    sharing_->Poll();
    EXPECT_FALSE(Out("RC_Enabled").ValueBool());
    Second();
    Second();
    EXPECT_FALSE(form_->isVisible()) << "and it does not come back";
}

}  // namespace
}  // namespace tavrel
