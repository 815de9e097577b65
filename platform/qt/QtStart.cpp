#include "platform/qt/QtStart.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>

namespace tavrel::platform {
namespace {

QtMessageHandler g_previous = nullptr;

bool Set(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_previous != nullptr) g_previous(type, context, message);
}

}  // namespace

bool ChooseOffscreenWithoutDisplay(bool xDisplayOpens)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen == "xcb" || chosen.startsWith("xcb:")) {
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
    g_previous = qInstallMessageHandler(Filter);
}

}  // namespace tavrel::platform
