// The right-click window as a Qt widget, offscreen: places from the settings
// file or another process, however far out, land on the screen.
#include "driver/host/RightClickUnit.h"
#include "platform/fake/FixedScreenSize.h"
#include "tests/processing/ShareTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <climits>

namespace tavrel {
namespace {

using B = TRightClickWindow::Bounds;
using test::FindVar;

// Each case writes a stored place into the four shared variables, lets the polls carry it to the
// form, and checks the bounds the form ends up with. Calib/Busy is false and both right-click
// flags are true before the first case.
TEST(RightClickForm, AnyStoredPlaceEndsOnTheScreen)
{
    // QApplication keeps references to argc and argv for its whole life, so they must not be
    // temporaries.
    static int argc = 1;
    static char name[] = "right_click_form_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    platform::FixedScreenSize screen{1024, 768};
    TShareVarPoly calib;
    calib.AddItem("Calib", "Busy", "Bool", 1, nullptr, nullptr, false)->SetValueBoolX(false);
    TRightClickForm form(screen);
    test::HandPolledSharing sharing;
    ASSERT_TRUE(sharing.Activate());
    FindVar("Output", "RC_Available")->SetValueBool(true);
    FindVar("Output", "RC_Enabled")->SetValueBool(true);

    struct Case {
        B stored;
    };
    // The extremes also probe the arithmetic: INT_MAX + 130, a right edge computed in plain int,
    // would overflow before it could be compared with 1024.
    const Case cases[] = {
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}}, {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
        {{INT_MAX, 10, 130, 135}},              {{10, INT_MAX, 130, 135}},
        {{INT_MIN, 10, 130, 135}},              {{10, 10, INT_MAX, 135}},
        {{10, 10, 130, INT_MIN}},               {{INT_MAX - 5, INT_MIN + 5, 2, 3}},
        {{100, 100, 130, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.Left << "," << c.stored.Top << "," << c.stored.Width << ","
                                        << c.stored.Height);
        FindVar("Output", "RC_Panel_X")->SetValueInt(c.stored.Left);
        FindVar("Output", "RC_Panel_Y")->SetValueInt(c.stored.Top);
        FindVar("Output", "RC_Panel_W")->SetValueInt(c.stored.Width);
        FindVar("Output", "RC_Panel_H")->SetValueInt(c.stored.Height);
        sharing.Poll();
        sharing.Poll();  // the change handler places the window
        form.KX5_OutputPanel1.DoPoll(nullptr);
        QApplication::processEvents();
        const B b = form.GetBounds();
        EXPECT_GE(b.Left, 0);
        EXPECT_GE(b.Top, 0);
        EXPECT_GE(b.Width, 1);
        EXPECT_GE(b.Height, 1);
        EXPECT_LE(b.Left + b.Width, 1024);
        EXPECT_LE(b.Top + b.Height, 768);
        // A corrected place must be written back too, or the variable would go on holding the
        // value that was off the screen.
        EXPECT_EQ(FindVar("Output", "RC_Panel_X")->ValueInt(), b.Left) << "what is stored is where it is";
    }
    // This relies on the last case being the only one that already fits: 100 + 130 = 230 across
    // and 100 + 135 = 235 down. A case added after it would break the check.
    const B last = form.GetBounds();
    EXPECT_EQ(last, (B{100, 100, 130, 135})) << "a place on the screen is taken as it is";
}

}  // namespace
}  // namespace tavrel
