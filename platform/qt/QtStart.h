#pragma once

namespace tavrel::platform {

// Before the QApplication of a program that can work without a display (the
// driver): with no X or Wayland display and no platform chosen, Qt aborts at
// start-up; the offscreen platform is chosen instead. Returns whether it was.
bool ChooseOffscreenWithoutDisplay();

// Qt warns on every start when XDG_RUNTIME_DIR is not set, though it then
// uses a folder of its own and nothing is wrong; that one warning is dropped,
// every other message goes where it went.
void DropRuntimeDirWarning();

// Before the QApplication of a program that wakes many times a second (the
// driver): Qt's own event loop, which costs less per wake-up than the GLib
// one and which a program without GLib-based dialogs loses nothing by. A
// QT_NO_GLIB already set is left as it is.
void ChooseLeanEventLoop();

}  // namespace tavrel::platform
