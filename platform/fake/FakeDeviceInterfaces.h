#pragma once

#include "platform/DeviceInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel::platform {

// One device interface in memory, for deterministic tests of a reader: the
// test says whether it is present, queues the reports that it will read,
// hangs it up, and looks at what was written and how often it was opened,
// closed, read and tested for presence. Every class and index finds the same
// single device.
class FakeDeviceInterfaces final : public DeviceInterfaces {
public:
    using Report = std::vector<uint8_t>;

    FakeDeviceInterfaces();
    ~FakeDeviceInterfaces() override;

    std::unique_ptr<ReportDevice> OpenDeviceInterface(const Guid& interfaceClass, unsigned index,
                                                      int& error) override;
    bool DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error) override;

    void SetPresent(bool present);
    void SetOpenError(int error);  // non-zero: opens fail with it
    void Push(Report report);      // read by the open device, in order
    void PushFailures(int count);  // the next count reads fail
    void HangUp();                 // the open device's reads report it gone

    std::vector<Report> Written() const;
    int Opens() const;
    int Closes() const;
    int OpenNow() const;  // devices open at this moment
    long Reads() const;   // reads started, whatever their outcome
    bool Waiting() const; // a read waits with no report queued
    long PresenceTests() const;
    size_t Queued() const;

private:
    struct State;
    class Device;
    std::shared_ptr<State> state_;
};

}  // namespace tavrel::platform
