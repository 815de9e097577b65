#pragma once

namespace tavrel::platform {

// The size of the primary screen in device pixels, read at every call so that
// a change of resolution is seen at once. Either may be 0 when no screen is
// known; callers that divide by it take it as 1.
class ScreenSize {
public:
    virtual ~ScreenSize() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

}  // namespace tavrel::platform
