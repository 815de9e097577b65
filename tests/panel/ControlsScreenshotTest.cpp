// The instrument-control gallery on a real X server (Xvfb), photographed into
// the test output folder for a person to look at.

#include "panel/controls/KX5_GaugeXY.h"
#include "tests/panel/ControlsGallery.h"
#include "tests/panel/XvfbScreenshot.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

TEST(ControlsScreenshot, TheGalleryUnderX11)
{
    if (!test::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    ASSERT_TRUE(test::StartQtOn(xvfb));

    test::ControlsGallery gallery;
    gallery.move(0, 0);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    gallery.PlotSampleTrace();
    // A full repaint, as an expose brings, pushed to the server before the
    // screen is read back.
    gallery.repaint();
    QApplication::processEvents();

    const fs::path file = test::SaveScreen(gallery.screen(), "panel_controls_gallery");
    ASSERT_FALSE(file.empty());
    RecordProperty("screenshot", file.string());
    const QImage shot = gallery.screen()->grabWindow(0).toImage();

    // The trace survived the repaint.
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
