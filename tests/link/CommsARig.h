#pragma once

// The sensor link on fakes, driven on a virtual schedule: a manual clock, a
// serial port whose sensor is paced by that clock, and a main-thread executor
// that is never pumped, so that only the polls the test runs by hand happen.

#include "driver/link/KX5_CommsA.h"
#include "platform/SerialPort.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace tavrel::test {

// Serial ports on the manual clock. Opens succeed on the ports listed as
// existing; on the sensor's port the sensor sends zero-terminated packets of
// packetLength bytes back to back at its line's byte rate (10 bits a byte),
// and a reader at another speed receives as many bytes, with a zero only every
// 100 bytes, so that its frames run too long, as on a misframed line. Bytes sent while the port was closed are
// not received (the port is emptied at every open).
class ClockedSensorPort final : public platform::SerialPort {
public:
    struct OpenAttempt {
        int port;
        uint32_t baud;
        bool opened;
        int step;  // the rig's poll count at the attempt
    };

    ClockedSensorPort(const platform::ManualTickClock& clock, const int& step) : clock_(clock), step_(step) {}

    std::set<int> existing;
    int sensorPort = 0;  // 0: no sensor
    uint32_t sensorBaud = 19200;
    int packetLength = 20;
    bool unplugged = false;  // the sensor's end gone: reads fail
    std::vector<OpenAttempt> attempts;

    bool Open(int port, const platform::LineSettings& settings) override
    {
        Close();
        const bool ok = existing.count(port) != 0;
        attempts.push_back({port, settings.baud, ok, step_});
        if (!ok) return false;
        open_ = true;
        port_ = port;
        readerBaud_ = settings.baud;
        next_ = Due();
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    long Read(uint8_t* buffer, size_t n) override
    {
        if (!open_ || unplugged) return -1;
        if (port_ != sensorPort) return 0;
        const uint64_t due = Due();
        size_t got = 0;
        for (; next_ < due && got < n; ++next_, ++got) {
            const uint64_t at = next_ % static_cast<uint64_t>(packetLength + 1);
            if (readerBaud_ != sensorBaud) buffer[got] = next_ % 100 == 99 ? 0 : 0x5A;
            else buffer[got] = at == static_cast<uint64_t>(packetLength) ? 0 : static_cast<uint8_t>(at + 1);
        }
        return static_cast<long>(got);
    }
    long Write(const uint8_t*, size_t n) override { return open_ ? static_cast<long>(n) : -1; }

private:
    // Index of the next byte the sensor puts on the line, counted from the
    // first look at the clock; the clock may wrap meanwhile.
    uint64_t Due()
    {
        const uint32_t now = clock_.TickCount();
        if (!started_) {
            started_ = true;
            lastTick_ = now;
        }
        elapsed_ += platform::TicksSince(lastTick_, now);
        lastTick_ = now;
        return elapsed_ * sensorBaud / 10000;
    }

    const platform::ManualTickClock& clock_;
    const int& step_;
    bool open_ = false;
    int port_ = 0;
    uint32_t readerBaud_ = 0;
    uint64_t next_ = 0;
    bool started_ = false;
    uint32_t lastTick_ = 0;
    uint64_t elapsed_ = 0;
};

struct LinkRig {
    explicit LinkRig(uint32_t startTick = 0) : clock(startTick)
    {
        auto p = std::make_unique<ClockedSensorPort>(clock, steps);
        port = p.get();
        link = std::make_unique<TKX5_CommsA>(exec, clock, std::move(p), devices);
        link->OnRawData = [this](TObject* sender, int length, const uint8_t* data) {
            EXPECT_EQ(sender, link.get());
            if (length == 0) {
                EXPECT_EQ(data, nullptr);
            }
            out.push_back(length);
        };
    }

    // One link poll, 100 ms on, with the serial sensor's ten polls before it.
    void Step()
    {
        for (int i = 0; i < 10; ++i) {
            clock.Advance(10);
            link->SerialSensor().DoPoll(nullptr);
        }
        ++steps;
        link->DoPoll(nullptr);
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) Step();
    }
    // Steps until the condition holds, at most limit; the step count at which
    // it first held, or -1.
    template <typename Pred>
    int StepUntil(Pred pred, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            Step();
            if (pred()) return steps;
        }
        return -1;
    }
    // A packet from "a sensor", straight into the link's check.
    void Packet(int length)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(length > 0 ? length : 0), 9);
        link->DoScanPacket(nullptr, length, bytes.data());
    }

    static TShareVarBase* Var(const char* name) { return FindVar("Comm", name); }

    platform::ManualExecutor exec;
    platform::ManualTickClock clock;
    platform::FakeDeviceInterfaces devices;
    int steps = 0;
    ClockedSensorPort* port = nullptr;
    std::unique_ptr<TKX5_CommsA> link;
    std::vector<int> out;  // lengths passed on, 0 for each no-data notice
};

}  // namespace tavrel::test
