#pragma once

namespace tavrel {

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
