// The instrument-control gallery on a real X server (Xvfb), photographed into
// the test output folder for a person to look at.

#include "panel/controls/KX5_GaugeXY.h"
#include "tests/panel/ControlsGallery.h"
#include "tests/panel/QtTestApp.h"
#include "tests/support/XvfbServer.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

TEST(ControlsScreenshot, TheGalleryUnderX11)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    test::App();

    test::ControlsGallery gallery;
    gallery.move(0, 0);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    gallery.PlotSampleTrace();
    QTest::qWait(200);

    const QImage shot = gallery.screen()->grabWindow(0).toImage();
    const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
    fs::create_directories(out);
    const fs::path file = out / "panel_controls_gallery.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
    RecordProperty("screenshot", file.string());
    std::printf("screenshot written to %s\n", file.c_str());

    // The trace survives the expose that showing the window caused, and the
    // gauge's pixels on the real screen are its own.
    const QPoint g = gallery.Gauge()->mapTo(&gallery, QPoint(0, 0)) + gallery.geometry().topLeft();
    const QImage gauge = shot.copy(QRect(g, gallery.Gauge()->size()));
    int green = 0, red = 0;
    for (int y = 0; y < gauge.height(); ++y)
        for (int x = 0; x < gauge.width(); ++x) {
            const QColor c = gauge.pixelColor(x, y);
            if (c == TKX5_GaugeXY::TypeColor(1)) ++green;
            if (c == TKX5_GaugeXY::TypeColor(2)) ++red;
        }
    EXPECT_GT(green, 100);
    EXPECT_GT(red, 100);
}

}  // namespace
}  // namespace tavrel
