// The panel's main window on a real X server (Xvfb), photographed into the
// test output folder for a person to look at.

#include "panel/frames/KXG5_MainWindow.h"
#include "platform/ProgramLauncher.h"
#include "platform/qt/QtExecutor.h"
#include "tests/panel/QtTestApp.h"
#include "tests/support/TestDirs.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace tavrel {
namespace {

constexpr int kXvfbStartMs = 20000;  // Xvfb names its display

// A private Xvfb: -displayfd picks a free display and tells it on a pipe.
class Xvfb {
public:
    Xvfb()
    {
        const char* exe = "/usr/bin/Xvfb";
        if (::access(exe, X_OK) != 0) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string args[] = {exe, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                        args[5].data(), args[6].data(), args[7].data(), nullptr};
        if (posix_spawn(&pid_, exe, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&pfd, 1, kXvfbStartMs) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class NoLauncher : public platform::ProgramLauncher {
public:
    platform::LaunchResult Start(const fs::path& program, const std::vector<std::string>&) override
    {
        platform::LaunchResult r;
        r.Error = "not started in this test: " + program.string();
        return r;
    }
};

TEST(PanelScreenshot, TheMainWindowUnderX11)
{
    Xvfb xvfb;
    if (xvfb.Display().empty()) GTEST_SKIP() << "no Xvfb to run an X server";
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    test::App();

    platform::QtExecutor executor(&test::App());
    NoLauncher launcher;
    TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, "/opt/tv/Tavrel_Control");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Tick();
    QTest::qWait(200);

    EXPECT_EQ(window.pos(), QPoint(30, 30));
    QTabBar* bar = window.PageMain()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << "tab " << i << " lies within the bar";
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), bar->tabRect(i).width())
            << "the caption " << bar->tabText(i).toStdString() << " fits its tab";
    }

    const QPixmap shot = window.screen()->grabWindow(0);
    const fs::path out = fs::path(TAVREL_TEST_OUTPUT_DIR);
    fs::create_directories(out);
    const fs::path file = out / "panel_main_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
    RecordProperty("screenshot", file.string());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab_Comms).center());
    QTest::qWait(200);
    const fs::path comms = out / "panel_connection_tab.png";
    ASSERT_TRUE(window.screen()->grabWindow(0).save(QString::fromStdString(comms.string()), "PNG")) << comms;
    std::printf("screenshot written to %s\n", file.c_str());
}

}  // namespace
}  // namespace tavrel
