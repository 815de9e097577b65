#pragma once

#include "platform/SerialPort.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace tavrel::platform {

// A serial port a test feeds by hand: each Read hands out the next queued
// chunk (so a test decides what one poll sees), a failure chunk makes that
// read fail.
class FakeSerialPort final : public SerialPort {
public:
    // What the test sets up.
    bool openable = true;  // false: Open fails, as for a missing or held port
    int opens = 0;         // successful opens so far
    int closes = 0;        // closes of an open port so far
    int lastPort = 0;
    LineSettings lastSettings;

    void Feed(std::vector<uint8_t> chunk) { chunks_.push_back(Chunk{std::move(chunk), false}); }
    void FeedFailure() { chunks_.push_back(Chunk{{}, true}); }

    bool Open(int port, const LineSettings& settings) override
    {
        Close();
        lastPort = port;
        lastSettings = settings;
        if (!openable || port < 1 || port > 8 || settings.stopBits == StopBits::OneAndHalf) return false;
        open_ = true;
        ++opens;
        return true;
    }
    void Close() override
    {
        if (open_) ++closes;
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    long Read(uint8_t* buffer, size_t n) override
    {
        if (!open_) return -1;
        if (chunks_.empty()) return 0;
        Chunk& c = chunks_.front();
        if (c.failure) {
            chunks_.pop_front();
            return -1;
        }
        const size_t take = std::min(n, c.bytes.size());
        if (take > 0) std::memcpy(buffer, c.bytes.data(), take);
        c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<long>(take));
        if (c.bytes.empty()) chunks_.pop_front();
        return static_cast<long>(take);
    }
    long Write(const uint8_t*, size_t n) override { return open_ ? static_cast<long>(n) : -1; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool failure;
    };
    bool open_ = false;
    std::deque<Chunk> chunks_;
};

}  // namespace tavrel::platform
