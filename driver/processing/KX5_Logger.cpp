#include "driver/processing/KX5_Logger.h"

#include "platform/RegularFile.h"

#include <algorithm>

namespace tavrel {

TKX5_Logger::TKX5_Logger(platform::MainThreadExecutor& executor, const platform::TickClock& clock)
    : clock_(clock),
      poll_(std::make_unique<platform::PollThread>(executor, [this] { DoPoll(this); }, kPollIntervalMs,
                                                   platform::PollThread::Reentry::Skip, "logger"))
{
}

TKX5_Logger::~TKX5_Logger()
{
    DoClose();
    poll_.reset();
}

void TKX5_Logger::DoOutput(int theLength, const uint8_t* theRawData)
{
    if (OnOutput) {
        OnOutput(this, theLength, theRawData);
    }
}

void TKX5_Logger::Input(TObject* /*theSender*/, int theLength, const uint8_t* theRawData)
{
    switch (mode_) {
    case lmt_Record:
        DoSavePacket(theLength, theRawData);
        DoOutput(theLength, theRawData);
        break;
    case lmt_Play:
        break;
    default:
        DoOutput(theLength, theRawData);
        break;
    }
}

void TKX5_Logger::SetMode(int value)
{
    if (value == lmt_Record) {
        DoRecord();
    } else if (value == lmt_Play) {
        DoPlay();
    } else {
        DoClose();
    }
}

void TKX5_Logger::SetFileLengthLimit(int value)
{
    fileLengthLimit_ = std::clamp(value, 1000, 1000000);
    if (fileLengthLimit_ < fileLength_) {
        DoClose();
    }
}

void TKX5_Logger::DoClose()
{
    poll_->SetRun(false);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    fileLength_ = 0;
    mode_ = lmt_Idle;
    startTick_ = 0;
    openError_.clear();
}

// The log is opened as the settings file is: never a wait in the open, and
// only a regular file, so a FIFO or a device planted at its path cannot hold
// the main thread.
bool TKX5_Logger::OpenFile(platform::FileUse use)
{
    platform::RegularFile opened = platform::OpenRegularFile(fileName_, use);
    file_ = opened.File;
    openError_ = std::move(opened.Error);
    return file_ != nullptr;
}

void TKX5_Logger::DoRecord()
{
    DoClose();
    if (fileName_.empty() || !OpenFile(platform::FileUse::WriteNew)) {
        return;
    }
    mode_ = lmt_Record;
    startTick_ = clock_.TickCount();
}

void TKX5_Logger::DoPlay()
{
    DoClose();
    if (fileName_.empty() || !OpenFile(platform::FileUse::Read)) {
        return;
    }
    mode_ = lmt_Play;
    startTick_ = clock_.TickCount();
    DoLoadPacket();
    if (file_ != nullptr) {
        poll_->SetRun(true);
    }
}

bool TKX5_Logger::WriteBytes(const uint8_t* data, size_t count)
{
    const size_t written = std::fwrite(data, 1, count, file_);
    fileLength_ += static_cast<int>(written);
    return written == count;
}

bool TKX5_Logger::ReadBytes(uint8_t* data, size_t count)
{
    const size_t got = std::fread(data, 1, count, file_);
    fileLength_ += static_cast<int>(got);
    return got == count;
}

void TKX5_Logger::DoSavePacket(int theLength, const uint8_t* theRawData)
{
    if (file_ == nullptr) {
        DoClose();
        return;
    }
    // The link passes 0..64 bytes; anything else is recorded as far as the
    // format can hold it, so the file stays readable.
    const int length = (theRawData == nullptr) ? 0 : std::clamp(theLength, 0, kMaxPacket);
    const uint32_t time = clock_.TickCount() - startTick_;
    const uint8_t header[5] = {static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8),
                               static_cast<uint8_t>(time >> 16), static_cast<uint8_t>(time >> 24),
                               static_cast<uint8_t>(length)};
    // A record written in part leaves a cut record at the end of the file,
    // which a replay treats as the end.
    if (!WriteBytes(header, sizeof header) ||
        (length > 0 && !WriteBytes(theRawData, static_cast<size_t>(length)))) {
        DoClose();
        return;
    }
    if (fileLength_ > fileLengthLimit_) {
        DoClose();
    }
}

void TKX5_Logger::DoLoadPacket()
{
    if (file_ == nullptr) {
        DoClose();
        return;
    }
    // A record cut short anywhere, in its header or in its bytes, ends the
    // replay: a packet made partly of the previous record's bytes is never
    // emitted.
    uint8_t header[5];
    if (!ReadBytes(header, sizeof header)) {
        DoClose();
        return;
    }
    const uint32_t due = static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                         (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
    const int length = header[4];
    if (length > kMaxPacket) {
        DoClose();
        return;
    }
    if (length > 0 && !ReadBytes(packet_, static_cast<size_t>(length))) {
        DoClose();
        return;
    }
    if (fileLength_ > fileLengthLimit_) {
        DoClose();
        return;
    }
    dueTime_ = due;
    packetLength_ = length;
}

void TKX5_Logger::DoPoll(TObject* /*Sender*/)
{
    if (mode_ != lmt_Play || file_ == nullptr) {
        return;
    }
    const uint32_t elapsed = clock_.TickCount() - startTick_;
    if (elapsed >= dueTime_) {
        DoOutput(packetLength_, packetLength_ > 0 ? packet_ : nullptr);
        DoLoadPacket();
    }
}

}  // namespace tavrel
