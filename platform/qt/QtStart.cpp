/*
 * Settles how Qt starts and how its end is noticed. The platform and the event loop are chosen
 * through environment variables, which must be set before the QApplication reads them. One message
 * handler, installed once, drops a single warning, tells the stored callback when Qt is about to
 * end the program, and passes the other messages on to the handler before it. The callback is kept
 * under a lock, since Qt messages can come from different threads.
 */
#include "platform/qt/QtStart.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tavrel::platform {
namespace {

QtMessageHandler g_previous = nullptr;
bool g_installed = false;
bool g_dropRuntimeDirWarning = false;
std::mutex g_endLock;
std::function<void(QtEnd, const std::string&)> g_end;

// The program's end, called outside the lock: it may say something through
// Qt on its way.
void End(QtEnd how, const QString& message)
{
    std::function<void(QtEnd, const std::string&)> end;
    {
        std::lock_guard<std::mutex> lock(g_endLock);
        end = g_end;
    }
    if (end) end(how, message.toStdString());
}

// A variable that is set but empty counts as not set.
bool Set(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_dropRuntimeDirWarning && type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    // Qt says this, in either of two forms, right before it ends the program
    // because its X connection broke.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        End(QtEnd::kDisplayLost, message);
    if (type == QtFatalMsg) End(QtEnd::kFatal, message);
    if (g_previous != nullptr) g_previous(type, context, message);
}

void InstallFilter()
{
    // A second installation would return Filter itself as the previous handler, and Filter would
    // then call itself without end.
    if (g_installed) return;
    g_installed = true;
    g_previous = qInstallMessageHandler(Filter);
}

}  // namespace

bool ChooseOffscreenWithoutDisplay(bool xDisplayOpens)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen == "xcb" || chosen.startsWith("xcb:")) {
        // An X display that opens keeps xcb; otherwise control falls through to offscreen, even
        // with WAYLAND_DISPLAY set.
        if (xDisplayOpens) return false;
    } else if (!chosen.isEmpty() || (Set("DISPLAY") && xDisplayOpens) || Set("WAYLAND_DISPLAY")) {
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

bool WindowsAppear() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

void KeepRunningWithoutOutput() { std::signal(SIGPIPE, SIG_IGN); }

void ChooseLeanEventLoop()
{
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) return;
    qputenv("QT_NO_GLIB", "1");
}

void DropRuntimeDirWarning()
{
    if (Set("XDG_RUNTIME_DIR")) return;
    g_dropRuntimeDirWarning = true;
    InstallFilter();
}

void WhenQtWouldEnd(std::function<void(QtEnd, const std::string&)> end)
{
    {
        std::lock_guard<std::mutex> lock(g_endLock);
        g_end = std::move(end);
    }
    InstallFilter();
}

void ForgetQtEnd()
{
    std::lock_guard<std::mutex> lock(g_endLock);
    // Filter stays installed and goes on passing messages; only the callback is gone.
    g_end = nullptr;
}

}  // namespace tavrel::platform
