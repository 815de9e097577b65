#pragma once

#include "driver/processing/KX5_ProfileStage.h"
#include "platform/MainThreadExecutor.h"
#include "platform/PollThread.h"
#include "platform/RegularFile.h"
#include "platform/TickClock.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tavrel {

enum TLoggerModeType { lmt_Idle = 0, lmt_Record = 1, lmt_Play = 2 };

// The packet recorder between the link and the splitter. Idle: packets pass
// through. Recording: every packet and no-data notice is appended to the log
// file and passed on. Replaying: live packets are dropped and the file's
// records are fed on at the times they were recorded, from a 10 ms poll.
//
// Log file: records back to back, no header. Each record is
//   u32 little-endian  time, ms since the recording began (wraps with the tick count)
//   u8                 length, 0..64 (0: a no-data notice)
//   length bytes       the channel bytes, X channels first
// A reader stops at a length above 64 and at a record cut short anywhere.
class TKX5_Logger final : public TObject {
public:
    static constexpr int kMaxPacket = 64;
    static constexpr uint32_t kPollIntervalMs = 10;

    TKX5_Logger(platform::MainThreadExecutor& executor, const platform::TickClock& clock);
    ~TKX5_Logger() override;

    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);

    void DoRecord();
    void DoPlay();
    void DoClose();
    // One step of the replay; the poll thread runs it on the main thread.
    void DoPoll(TObject* Sender);

    const std::string& GetFileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    TLoggerModeType GetMode() const { return mode_; }
    void SetMode(int value);
    int GetFileLength() const { return fileLength_; }
    int GetFileLengthLimit() const { return fileLengthLimit_; }
    void SetFileLengthLimit(int value);  // clamped to 1000..1000000
    bool PollRunning() const { return poll_->Run(); }
    // Why the last DoRecord or DoPlay left the recorder idle without a file
    // (the path and the reason); empty when it opened or had no file name.
    const std::string& OpenError() const { return openError_; }

    TRawEvent OnOutput;

private:
    void DoOutput(int theLength, const uint8_t* theRawData);
    void DoSavePacket(int theLength, const uint8_t* theRawData);
    void DoLoadPacket();
    bool WriteBytes(const uint8_t* data, size_t count);
    bool ReadBytes(uint8_t* data, size_t count);
    bool OpenFile(platform::FileUse use);

    const platform::TickClock& clock_;
    std::string fileName_;
    TLoggerModeType mode_ = lmt_Idle;
    int fileLength_ = 0;
    int fileLengthLimit_ = 1000000;
    std::FILE* file_ = nullptr;
    std::string openError_;
    uint32_t startTick_ = 0;
    uint32_t dueTime_ = 0;
    int packetLength_ = 0;
    uint8_t packet_[kMaxPacket] = {};
    std::unique_ptr<platform::PollThread> poll_;  // last: stops first
};

}  // namespace tavrel
