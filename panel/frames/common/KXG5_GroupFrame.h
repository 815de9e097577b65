#pragma once

#include <QFrame>

class QGroupBox;

namespace tavrel {

// A frame that one group box fills (or, given a height, spans at its top),
// whose contents are placed anew whenever the group is resized.
class TKXGF5_GroupFrame : public QFrame {
public:
    // groupHeight 0: the group fills the frame.
    TKXGF5_GroupFrame(const QString& caption, QWidget* parent, int groupHeight = 0);
    ~TKXGF5_GroupFrame() override;

    QGroupBox* Group() const { return group_; }

protected:
    // Places the group's contents within its current size.
    virtual void GroupResize() = 0;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* group_;
    int groupHeight_;
};

}  // namespace tavrel
