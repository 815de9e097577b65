#pragma once

namespace tavrel::platform {

// The X platform of Qt speaks to its display through Xlib beside xcb, and
// Xlib ends the program at once (exit 1) when it finds that connection
// broken, sometimes before Qt has said anything. From this call on, `lost`
// runs instead, on the thread that found it; it is to end the program its
// own way. Should it return, the program ends with exit code 0.
void WhenXlibLosesTheDisplay(void (*lost)());

}  // namespace tavrel::platform
