// Tavrel_Control: the control panel. Builds the main window, which starts the
// driver, and runs the event loop until the exit sequence ends it. Exits 0
// in every case; closing the panel leaves the driver running.

#include "panel/frames/window/KXG5_MainWindow.h"
#include "platform/ProgramLauncher.h"
#include "platform/ProgramPath.h"
#include "platform/StandardStreams.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtStart.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

int RunPanel(int argc, char** argv)
{
    using namespace tavrel;
    platform::KeepRunningWithoutOutput();
    platform::DropRuntimeDirWarning();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString());

    platform::QtExecutor executor(&app);
    platform::SpawnProgramLauncher launcher;
    const std::filesystem::path programPath = platform::ProgramPath(argc > 0 ? argv[0] : "");

    std::string failure;
    try {
        TKXGF5_MainWindow window(TKXGF5_MainPlatform{executor, launcher}, programPath);
        window.show();
        app.exec();
        return 0;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    std::fprintf(stderr, "panel: cannot start: %s\n", failure.c_str());
    QMessageBox::critical(nullptr, "Tavrel_Control", QString::fromStdString(failure));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    tavrel::platform::OpenMissingStandardStreams();
    try {
        return RunPanel(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panel: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "panel: stopped by an unknown failure\n");
    }
    return 0;
}
