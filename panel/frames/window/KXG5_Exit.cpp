/*
 * Gives the shared prompt dialog its title and question.
 */
#include "panel/frames/window/KXG5_Exit.h"

namespace tavrel {

TKXGF5_Exit::TKXGF5_Exit(QWidget* parent)
    : TKXGF5_PromptDialog(parent, "Exit", 88, {"Are you sure you want to exit ?"}, 48)
{
}

}  // namespace tavrel
