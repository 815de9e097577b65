#pragma once

// For tests that photograph real windows for a person to look at: this test
// program's QApplication on a private X server (Xvfb) instead of offscreen,
// so that windows are drawn as a desktop draws them, and the pictures saved
// into the build's test output folder (TAVREL_TEST_OUTPUT_DIR).

#include "tests/panel/QtTestApp.h"
#include "tests/support/XvfbServer.h"

#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrel::test {

// Starts the server and makes the QApplication on it; a failure carries the
// server's reason. Call before anything else in the test program makes the
// QApplication.
inline ::testing::AssertionResult StartQtOn(XvfbServer& xvfb)
{
    if (!xvfb.Start()) return ::testing::AssertionFailure() << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    App();
    return ::testing::AssertionSuccess();
}

// The picture as <name>.png in the test output folder; the file's path, or
// an empty path when it could not be written.
inline std::filesystem::path SavePicture(const QPixmap& picture, const std::string& name)
{
    const std::filesystem::path out(TAVREL_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(out);
    const std::filesystem::path file = out / (name + ".png");
    if (!picture.save(QString::fromStdString(file.string()), "PNG")) return {};
    std::printf("screenshot written to %s\n", file.c_str());
    return file;
}

// The whole screen, or only the area given, as SavePicture saves it.
inline std::filesystem::path SaveScreen(QScreen* screen, const std::string& name, const QRect& area = {})
{
    const QPixmap shot = area.isNull() ? screen->grabWindow(0)
                                       : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return SavePicture(shot, name);
}

}  // namespace tavrel::test
