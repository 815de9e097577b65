#pragma once

namespace tavrel {

// A place within a frame's parent, in pixels, as the layouts compute them.
struct TKXGF5_Rect {
    int Left, Top, Width, Height;
    bool operator==(const TKXGF5_Rect&) const = default;
};

// What the main window asks of every frame on its tabs: enabled exactly while
// its tab is the active page, and a tick once a second whatever the page.
class TKXGF5_Frame {
public:
    virtual ~TKXGF5_Frame() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void Tick() {}
};

}  // namespace tavrel
