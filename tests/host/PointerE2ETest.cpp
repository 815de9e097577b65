// The pointer output on a real X server: events sent through XTest are read
// back from the server with XQueryPointer.
#include "driver/host/KX5_Output.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/x11/X11MouseInput.h"
#include "tests/host/XProbe.h"
#include "tests/support/TestDirs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <atomic>
#include <thread>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using platform::MouseInput;

constexpr auto kServerTimeout = 20s;  // the X server taking an event, on a busy machine

class PointerE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start()) << server_.Error();
        std::string why;
        mouse_ = platform::X11MouseInput::Open(server_.Display().c_str(), &why);
        ASSERT_NE(mouse_, nullptr) << why;
        probe_ = std::make_unique<test::XProbe>(server_.Display());
        ASSERT_TRUE(probe_->Open());
    }

    // Stops the server once the output has read its answer to what went
    // before: WaitingForTheServer() then speaks only of what is sent after
    // the stop. Stopped at once, the events sent next could still join the
    // last batch, which goes out when the answer to the one before is read,
    // and reach the server when it answers again.
    void StopTheServerOnceAnswered()
    {
        ASSERT_TRUE(test::WaitUntil([&] { return !mouse_->WaitingForTheServer(); }, kServerTimeout));
        server_.Signal(SIGSTOP);
    }

    test::XvfbServer server_{1024, 768};
    std::unique_ptr<platform::X11MouseInput> mouse_;
    std::unique_ptr<test::XProbe> probe_;
};

TEST_F(PointerE2E, AbsoluteMovesAndButtonsReachTheServer)
{
    EXPECT_EQ(mouse_->ScreenWidth(), 1024);
    EXPECT_EQ(mouse_->ScreenHeight(), 768);
    struct Step {
        uint32_t flags;
        int32_t dx, dy;
        int x, y;
        unsigned buttons;
    };
    const Step steps[] = {
        {MouseInput::kMove | MouseInput::kAbsolute, 32768, 16384, 512, 192, 0},
        {MouseInput::kMove | MouseInput::kAbsolute, 0, 65535, 0, 767, 0},
        {MouseInput::kMove | MouseInput::kAbsolute, 65535, 0, 1023, 0, 0},
        {MouseInput::kLeftDown, 0, 0, 1023, 0, test::XProbe::kLeft},
        {MouseInput::kMove | MouseInput::kAbsolute, 16384, 49152, 256, 576, test::XProbe::kLeft},  // a drag
        {MouseInput::kLeftUp, 0, 0, 256, 576, 0},
        {MouseInput::kRightDown, 0, 0, 256, 576, test::XProbe::kRight},
        {MouseInput::kRightUp, 0, 0, 256, 576, 0},
    };
    for (const Step& s : steps) {
        mouse_->Send(s.flags, s.dx, s.dy);
        const bool reached = probe_->WaitForPointer(s.x, s.y, s.buttons, kServerTimeout);
        const test::XProbe::Pointer got = probe_->QueryPointer();
        EXPECT_TRUE(reached)
            << "after 0x" << std::hex << s.flags << std::dec << " " << s.dx << "," << s.dy << ": pointer at " << got.x
            << "," << got.y << " buttons 0x" << std::hex << got.buttons;
    }
}

TEST_F(PointerE2E, PositionRecordsMoveAndPressTheRealPointer)
{
    // The mouse output as the driver form wires it, with the X server as the
    // system's pointer.
    platform::ManualTickClock clock;
    platform::FixedScreenSize screen{1024, 768};
    TKX5_Output out(clock, screen);
    out.OnMouseSend = [this](TObject*, TWinVersionType, uint32_t flags, int32_t dx, int32_t dy, uint32_t) {
        mouse_->Send(flags, dx, dy);
    };
    out.SetEnabled1(true);
    // A click is over before the pointer's state could show it: the presses
    // themselves are counted on a window below the pointer.
    ASSERT_TRUE(probe_->CreateCatcher());

    struct Case {
        TMousePressType type;
        unsigned whilePressed;  // buttons held during the press
        int presses;            // left presses the press gives
    };
    for (const Case c : {Case{mpt_SelectMoveRelease, test::XProbe::kLeft, 1},
                         Case{mpt_SelectHoldRelease, test::XProbe::kLeft, 1}, Case{mpt_OnPress, 0u, 1},
                         Case{mpt_Move, 0u, 0}}) {
        SCOPED_TRACE(c.type);
        out.SetPressType(c.type);
        out.Input(nullptr, 0.5f, 0.5f, 0.0f, 20.0f, 40.0f, 0, 100);
        // 0.25 x 65535 = 16383 on the 0..65535 scale, pixel 16383 x 1024 /
        // 65536 = 255; 0.75 gives 49151, pixel 575 of 768.
        out.Input(nullptr, 0.25f, 0.75f, 30.0f, 20.0f, 40.0f, 0, 100);
        EXPECT_TRUE(probe_->WaitForPointer(255, 575, 0, kServerTimeout)) << "a touch moves";
        out.Input(nullptr, 0.25f, 0.75f, 50.0f, 20.0f, 40.0f, 0, 100);
        EXPECT_TRUE(probe_->WaitForPointer(255, 575, c.whilePressed, kServerTimeout)) << "a press";
        out.Input(nullptr, 0.5f, 0.5f, 50.0f, 20.0f, 40.0f, 0, 100);
        const int x = c.type == mpt_SelectHoldRelease ? 255 : 511;
        const int y = c.type == mpt_SelectHoldRelease ? 575 : 383;
        EXPECT_TRUE(probe_->WaitForPointer(x, y, c.whilePressed, kServerTimeout)) << "held and moved";
        out.Input(nullptr, 0.5f, 0.5f, 0.0f, 20.0f, 40.0f, 0, 100);
        EXPECT_TRUE(probe_->WaitForPointer(511, 383, 0, kServerTimeout)) << "released";
        // The pointer query above was answered after every event the server
        // sent before it, so the presses are all queued by now.
        int presses = 0;
        test::XProbe::Press press;
        while (probe_->NextPress(press, 0ms)) {
            ++presses;
            EXPECT_EQ(press.button, 1u);
            EXPECT_EQ(press.x, 255);
            EXPECT_EQ(press.y, 575);
        }
        EXPECT_EQ(presses, c.presses);
    }

    // A gate that closes while the button is held lets it go on the server.
    out.SetPressType(mpt_SelectMoveRelease);
    out.Input(nullptr, 0.25f, 0.25f, 50.0f, 20.0f, 40.0f, 0, 100);
    ASSERT_TRUE(probe_->WaitForPointer(255, 191, test::XProbe::kLeft, kServerTimeout));
    out.SetEnabled4(false);
    EXPECT_TRUE(probe_->WaitForPointer(255, 191, 0, kServerTimeout));
    out.OnMouseSend = nullptr;
}

// The X server gone under the output (a logout, an X restart) while it
// holds the left button: what the driver sends afterwards, the release at
// its end included, goes nowhere and ends nothing. It used to end the whole
// program at once, none of its shutdown run.
TEST_F(PointerE2E, AnXServerThatGoesAwayEndsNothing)
{
    mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute | MouseInput::kLeftDown, 32768, 32768);
    ASSERT_TRUE(probe_->WaitForPointer(512, 384, test::XProbe::kLeft, kServerTimeout));
    probe_.reset();  // the probe's own connection would end this test with the server
    server_.Kill();
    EXPECT_EXIT(
        {
            for (int i = 0; i < 100; ++i) {
                mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 100 * i, 100 * i);
                mouse_->Send(MouseInput::kLeftUp | MouseInput::kRightUp, 0, 0);
            }
            mouse_.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An X server that takes the connection and never answers (stopped, or a
// forwarded display whose far end is gone) is waited for no longer than
// asked; once it answers again it is used as any other.
TEST_F(PointerE2E, AStoppedXServerIsWaitedForNoLongerThanAsked)
{
    server_.Signal(SIGSTOP);
    const platform::X11MouseInput::Opened silent =
        platform::X11MouseInput::Connect(server_.Display().c_str(), std::chrono::milliseconds(300));
    EXPECT_EQ(silent.mouse, nullptr);
    EXPECT_FALSE(silent.displayOpens);
    EXPECT_NE(silent.error.find("\"" + server_.Display() + "\" took the connection but did not answer"),
              std::string::npos)
        << silent.error;

    server_.Signal(SIGCONT);
    const platform::X11MouseInput::Opened answered =
        platform::X11MouseInput::Connect(server_.Display().c_str(), kServerTimeout);
    ASSERT_NE(answered.mouse, nullptr) << answered.error;
    EXPECT_TRUE(answered.displayOpens);
    answered.mouse->Send(MouseInput::kMove | MouseInput::kAbsolute, 16384, 16384);
    EXPECT_TRUE(probe_->WaitForPointer(256, 192, 0, kServerTimeout));
}

// A server that stops reading (stopped here; a forwarded display whose far
// end hangs does the same) while the driver sends far more than a socket
// holds: no Send waits for it, and what could not go out in time is
// dropped, so that the server, answering again, gets no click at an old
// place. Send used to wait for the server as long as it stayed stopped, and
// then every event came, late.
TEST_F(PointerE2E, AStoppedXServerHoldsUpNoSendAndGetsNothingLate)
{
    ASSERT_TRUE(probe_->CreateCatcher());
    mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 16384, 16384);
    ASSERT_TRUE(probe_->WaitForPointer(256, 192, 0, kServerTimeout));

    ASSERT_NO_FATAL_FAILURE(StopTheServerOnceAnswered());
    // The first events go out before the output can know.
    mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 32768, 32768);
    ASSERT_TRUE(test::WaitUntil([&] { return mouse_->WaitingForTheServer(); }, kServerTimeout));
    std::atomic<bool> sent{false};
    std::thread driver([&] {
        for (int i = 0; i < 20000; ++i) {
            mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute | MouseInput::kLeftDown, 3 * i, 49152);
            mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 3 * i + 1, 49152);
            mouse_->Send(MouseInput::kLeftUp, 0, 0);
        }
        sent = true;
    });
    const bool neverHeld = test::WaitUntil([&] { return sent.load(); }, kServerTimeout);
    std::this_thread::sleep_for(platform::X11MouseInput::kStaleAfter + 500ms);
    server_.Signal(SIGCONT);
    driver.join();
    EXPECT_TRUE(neverHeld) << "Send waited for a stopped server";

    // Once this move is there, the server has taken all that came before.
    mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 49152, 16384);
    ASSERT_TRUE(probe_->WaitForPointer(768, 192, 0, kServerTimeout));
    test::XProbe::Press late;
    EXPECT_FALSE(probe_->NextPress(late, 500ms)) << "a click came late, at " << late.x << "," << late.y;

    // And the output goes on as before.
    mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute | MouseInput::kLeftDown, 32768, 32768);
    mouse_->Send(MouseInput::kLeftUp, 0, 0);
    test::XProbe::Press press;
    ASSERT_TRUE(probe_->NextPress(press, kServerTimeout));
    EXPECT_EQ(press.x, 512);
    EXPECT_EQ(press.y, 384);
    EXPECT_TRUE(probe_->WaitForPointer(512, 384, 0, kServerTimeout));
}

// A button that went down just before the server stopped, and was let go
// while it did not answer: the server, answering again, has it let go, not
// held for ever because the release came too late to go out. With a move
// after it, the late release goes out before the move; with nothing after
// it (a touch that ended while the server was stopped is often the last
// thing the driver sends for a while), it goes out all the same, not only
// before the next event.
TEST_F(PointerE2E, AButtonLetGoWhileTheServerWasStoppedIsLetGoWhenItAnswers)
{
    struct Case {
        const char* what;
        bool moveAfter;
        int x, y;  // where the pointer ends, the button up
    };
    const Case cases[] = {
        {"a move after it", true, 768, 192},
        {"nothing sent after it", false, 512, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 16384, 16384);
        ASSERT_TRUE(probe_->WaitForPointer(256, 192, 0, kServerTimeout));
        ASSERT_NO_FATAL_FAILURE(StopTheServerOnceAnswered());
        mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute | MouseInput::kLeftDown, 32768, 32768);
        ASSERT_TRUE(test::WaitUntil([&] { return mouse_->WaitingForTheServer(); }, kServerTimeout));
        mouse_->Send(MouseInput::kLeftUp, 0, 0);
        std::this_thread::sleep_for(platform::X11MouseInput::kStaleAfter + 500ms);
        server_.Signal(SIGCONT);
        if (c.moveAfter) mouse_->Send(MouseInput::kMove | MouseInput::kAbsolute, 49152, 16384);
        EXPECT_TRUE(probe_->WaitForPointer(c.x, c.y, 0, kServerTimeout))
            << "the left button is still held: " << probe_->QueryPointer().buttons;
    }
}

// The reason names the display that could not be opened, or says that none
// was set; never an empty name in quotes.
TEST(PointerOutput, WithoutADisplayThereIsNoOutputAndAReason)
{
    struct Case {
        const char* display;  // nullptr: DISPLAY unset
        const char* said;
    };
    const Case cases[] = {
        {nullptr, "no X display is set: DISPLAY is not set"},
        {"", "no X display is set: DISPLAY is empty"},
        {":98765", "cannot open X display \":98765\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display == nullptr ? "unset" : c.display);
        test::ScopedEnv display("DISPLAY");
        if (c.display != nullptr) display.Set(c.display);
        else display.Unset();
        std::string why;
        EXPECT_EQ(platform::X11MouseInput::Open(nullptr, &why), nullptr);
        EXPECT_EQ(why, c.said);
    }
}

TEST(PointerOutput, AbsolutePositionsMapOntoThePixels)
{
    struct Case {
        int32_t v;
        int size;
        int pixel;
    };
    const Case cases[] = {{0, 1024, 0},      {65535, 1024, 1023}, {32768, 1024, 512}, {32767, 1024, 511},
                          {65535, 768, 767}, {-5, 768, 0},        {70000, 768, 767},  {100, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::AbsoluteToPixel(c.v, c.size), c.pixel) << c.v << " of " << c.size;
}

}  // namespace
}  // namespace tavrel
