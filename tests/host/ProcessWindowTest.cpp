// The driver's own window as a Qt widget, offscreen: the caption that the
// form gives it, while hidden or shown, is the title it shows.
#include "driver/host/KX5_ProcessWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(ProcessWindow, ShowsTheLatestCaptionWhetherSetWhileHiddenOrShown)
{
    static int argc = 1;
    static char name[] = "process_window_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TKX5_ProcessWindow window;
    TKX5_FormWindow& form = window;

    form.SetCaption("Driver");
    form.SetVisible(true);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Driver"));
    form.SetCaption("Comms 1");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Comms 1"));

    form.SetVisible(false);
    form.SetCaption("Comms 2");
    form.SetCaption("AutoResetLoss 3");
    form.SetVisible(true);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("AutoResetLoss 3"));
}

}  // namespace
}  // namespace tavrel
