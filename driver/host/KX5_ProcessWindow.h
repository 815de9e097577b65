#pragma once

#include "driver/host/KX5_ProcessFrm.h"

#include <QString>
#include <QTimer>
#include <QWidget>

namespace tavrel {

// The Qt side of the host form: a small tool window at the top-left corner
// that shows the driver's caption until the first tick hides it, and the 100
// ms timer that drives the form. All logic stays in TKX5_ProcessForm.
class TKX5_ProcessWindow final : public QWidget, public TKX5_FormWindow {
public:
    TKX5_ProcessWindow();

    // Starts the timer and shows the window; the form must outlive the window's
    // event handling (CloseForm detaches it).
    void Attach(TKX5_ProcessForm* form);
    // What closing the window does: the form shuts down and the application
    // ends. Runs once.
    void CloseForm();

    void SetApplicationTitle(const std::string& title) override;
    void SetCaption(const std::string& caption) override;
    void SetVisible(bool visible) override;
    void Terminate() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Tick();

    TKX5_ProcessForm* form_ = nullptr;
    QString caption_;  // the title it shows while visible
    QTimer timer_;
    bool closing_ = false;
};

}  // namespace tavrel
