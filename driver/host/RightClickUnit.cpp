#include "driver/host/RightClickUnit.h"

namespace tavrel {

TRightClickForm::TRightClickForm()
{
    setWindowTitle(QStringLiteral("Right Click"));
    setGeometry(3, 3, 200, 100);
}

}  // namespace tavrel
