#pragma once

#include <functional>
#include <string>

namespace tavrel::platform {

// Before the QApplication of a program that can work without a display (the
// driver): with no X or Wayland display and no platform chosen, Qt aborts at
// start-up; the offscreen platform is chosen instead. An X display that is
// named but cannot be opened (no server there yet, or a name that means
// nothing) counts as none: the caller says whether it could be opened.
// Returns whether the offscreen platform was chosen.
// A platform chosen as "xcb" (the X display) counts as none chosen when the
// display cannot be used: Qt would abort there, or wait for ever on a display
// that never answers.
bool ChooseOffscreenWithoutDisplay(bool xDisplayOpens);

// A program whose standard output or error goes away (a pipe whose reader
// ended) runs on: a write there fails and is lost, rather than end the
// program at once without its clean shutdown.
void KeepRunningWithoutOutput();

// How Qt would end a program on its own: its X display went away while it
// ran (the X server ended, the session closed), which Qt ends with exit code
// 1 at once; or Qt cannot go on at all (the display went away while Qt
// connected to it at the start), which it ends with an abort.
enum class QtEnd { kDisplayLost, kFatal };

// Before the QApplication of a program that has something to undo at its end
// (the driver): `end` is called first, on the thread where Qt found the
// trouble, with Qt's own words. It ends the program its own way and does not
// return; where it returns, Qt goes on as it would have. Calls after
// ForgetQtEnd() go their own way again.
void WhenQtWouldEnd(std::function<void(QtEnd, const std::string& text)> end);
void ForgetQtEnd();

// Qt warns on every start when XDG_RUNTIME_DIR is not set, though it then
// uses a folder of its own and nothing is wrong; that one warning is dropped,
// every other message goes where it went.
void DropRuntimeDirWarning();

// Whether windows appear on a screen: false on the offscreen platform, which
// the driver runs on without a display. There a tool window, raised at every
// show and stay-on-top, makes Qt warn that it cannot raise.
bool WindowsAppear();

// Before the QApplication of a program that wakes many times a second (the
// driver): Qt's own event loop, which costs less per wake-up than the GLib
// one and which a program without GLib-based dialogs loses nothing by. A
// QT_NO_GLIB already set is left as it is.
void ChooseLeanEventLoop();

}  // namespace tavrel::platform
