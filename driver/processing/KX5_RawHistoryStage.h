#pragma once

#include "driver/processing/KX5_ProfileStage.h"

#include <cstdint>

namespace tavrel {

// What the spare first stages of an axis share: the raw bytes of one axis in,
// a Profile of differences out; a byte b counts as the value 2b (1 for a byte
// of 1 with AdjustOne), so a wrap of the byte is a wrap modulo 512. Length is
// 4..64 and a change of it resets. A warm-up of 10 packets after construction,
// and of 2 after a reset that finds none pending, takes the packets as the
// reference.
class TKX5_RawHistoryStage : public TObject {
public:
    static constexpr int kChannels = 64;
    static constexpr int kMinLength = 4;
    static constexpr int kWarmUpAtStart = 10;
    static constexpr int kWarmUpAfterReset = 2;

    int GetLength() const { return length_; }
    void SetLength(int value);  // 4..64; a change resets
    bool GetAdjustOne() const { return adjustOne_; }
    void SetAdjustOne(bool value) { adjustOne_ = value; }
    int WarmUp() const { return warmUp_; }

    // Arms the short warm-up when none is pending and passes on the reset
    // (length 0, no data).
    void Reset(TObject* Sender);

    TProfileEvent OnOutput;  // theSender is the stage
    TNotifyEvent OnReset;

protected:
    TKX5_RawHistoryStage() = default;

    // The start of every Input: length 0 or less resets; otherwise the length
    // is taken (a change resets first). True when there are bytes to compute on.
    bool BeginInput(int theLength, const uint8_t* theRawData);
    // The value of channel j. Fewer bytes than the four channels the stage
    // works on: the missing ones read 0.
    int ByteValue(const uint8_t* bytes, int given, int j) const;

    int length_ = 0;
    bool adjustOne_ = true;
    int warmUp_ = kWarmUpAtStart;
};

}  // namespace tavrel
