#pragma once

#include <functional>

namespace tavrel {

// The root of every component that sends events: handlers receive the sender.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event with only a sender, as every change, poll and notification event is.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace tavrel
