#pragma once

// One QApplication for a Qt test program, made on first use and destroyed
// when the tests have run, before Qt's own statics go.

#include "tests/support/TestDirs.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrel::test {

class QtAppEnvironment final : public ::testing::Environment {
public:
    static QApplication& App()
    {
        if (!app_) {
            static int argc = 1;
            static char name[] = "tavrel_qt_test";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
        return *app_;
    }
    void TearDown() override { app_.reset(); }

private:
    static inline std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const g_qtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

inline QApplication& App() { return QtAppEnvironment::App(); }

// The panel ends its program with QCoreApplication::exit(). Called while no
// loop of the application runs, as in a test, that makes every later event
// loop of the process, a modal dialog's among them, end as soon as it starts.
// The fixtures of panel windows run the application's loop once, ended at
// once, in their tear-down, which leaves loops free to run for the tests after.
inline void LetEventLoopsRunAgain()
{
    QTimer end;  // gone with this call, so it cannot end a later loop
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    end.start(0);
    QCoreApplication::exec();
}

// Runs the event loop, and so its timers, until pred holds or the time-out
// passes; returns pred().
inline bool RunEventsUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return pred();
        },
        timeout);
}

}  // namespace tavrel::test
