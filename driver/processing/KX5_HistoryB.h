#pragma once

#include "driver/processing/KX5_ProfileStage.h"

#include <cstdint>

namespace tavrel {

// First stage of an axis: turns the raw channel bytes into a difference
// profile, each channel's byte above its learnt resting level. Bytes wrap at
// 256 and the resting level drifts, so the baseline is learnt from the
// channel's own recent past: per channel, the lower edge of the cluster its
// samples form on the 256-value circle, and the most frequent such edge of the
// last 100 findings. Differences are unwrapped across neighbouring channels and
// scaled by Scaler. All storage is fixed; nothing is allocated per packet.
class TKX5_HistoryB final : public TObject {
public:
    static constexpr int kChannels = 64;
    static constexpr int kRingSamples = 3016;   // above the largest target length
    static constexpr int kBaselineEntries = 100;
    static constexpr int kSmear = 10;           // bins each sample counts into
    static constexpr int kOccupied = 16;        // a bin above this is occupied
    static constexpr int kEdgeOccupied = 32;    // a bin above this is an edge
    static constexpr int kMinGap = 128;         // every gap above this for an update
    static constexpr int kMinEntries = 10;      // differences once above this
    static constexpr int kLowScans = 8;         // scans from a dip to the low reset
    static constexpr int kLowConfirm = 2;       // scans that make a dip more than noise

    TKX5_HistoryB();

    void Input(TObject* theSender, int theLength, const uint8_t* theRawData);

    int GetLength() const { return length_; }
    const float* GetData() const { return output_; }

    float GetScaler() const { return scaler_; }
    void SetScaler(float value);  // below 0.1 and NaN give 0.1, above 10 gives 10
    int GetRate() const { return rate_; }
    void SetRate(int value);
    int GetHistoryTime() const { return historyTime_; }
    void SetHistoryTime(int value);
    // Low-baseline reset: a channel whose output falls more than this below
    // 0, with some channel still more than half of it below 0 at the next
    // scan, starts a low run of the axis; kLowScans scans after its start
    // every channel not touched throughout takes the lowest of its bytes in
    // the run as its baseline, and as every sample of its history. 0 (the
    // default), a negative depth or NaN: never.
    float GetLowResetDepth() const { return lowResetDepth_; }
    void SetLowResetDepth(float value);
    int TargetLength() const { return targetLength_; }
    int SampleCount() const { return sampleCount_; }
    int BaselineEntryCount() const { return entryCount_; }
    int Baseline(int channel) const { return baseline_[channel]; }
    bool IsMoreThanRatioFull(float ratio) const;

    void Init();

    // The two wraps of a byte difference (a - b) mod 256: as -56..199 and as -128..127.
    static int AsymDiff(int a, int b)
    {
        const int x = (a - b) & 0xFF;
        return x < 200 ? x : x - 256;
    }
    static int SymDiff(int a, int b)
    {
        const int x = (a - b) & 0xFF;
        return x < 128 ? x : x - 256;
    }

    TProfileEvent OnOutput;
    TNotifyEvent OnReset;  // never fired by the stage

private:
    // Bins of one channel's occupancy histogram as a set: bit b of word b/64.
    using BinSet = uint64_t[4];

    void UpdateHistoryTargetLength();
    void RemoveFromHistory();
    void AddToHistory(const uint8_t* bytes);
    void Smear(int channel, int value, int delta);
    void Raise(int channel, int bin);
    void Lower(int channel, int bin);
    bool SmearLanes(int channel, int value, int delta);
    void ResetBins(int channel, int value);
    void Replace(int channel, int from, int to);
    void ShiftHistory(const uint8_t* bytes);
    void FindGaps();
    void FindGap(int channel);
    void UpdateBaseline();
    void CalcExtDiff(const int* in, int* out) const;
    void ResetLowChannels(const uint8_t* bytes);
    void ResetChannel(int channel, int level);
    void RefillHistory(int channel, int level);
    void Scale(const int* in, float* out) const;
    void DoOutput(int n);

    int length_ = 0;
    float scaler_ = 1.0f;
    int rate_ = 50;
    int historyTime_ = 60;
    int targetLength_ = 3000;
    float lowResetDepth_ = 0.0f;

    uint8_t ring_[kRingSamples][kChannels] = {};
    int writeIndex_ = 0;
    int readIndex_ = 0;
    int sampleCount_ = 0;
    // Counts reach at most the ring's size. A row has 256 bins and room for
    // two whole blocks of eight bins from any bin up to 246.
    static constexpr int kRowLength = 256 + 16;
    uint16_t occupancy_[kChannels][kRowLength] = {};
    // The bins above kOccupied and above kEdgeOccupied. The gap search reads
    // nothing else, so a channel whose two sets did not change keeps its gap
    // and edge from the packet before.
    BinSet occupied_[kChannels] = {};
    BinSet edgeOccupied_[kChannels] = {};
    bool setsChanged_[kChannels] = {};
    int gapLength_[kChannels] = {};
    int edge_[kChannels] = {};
    uint8_t baselineRing_[kBaselineEntries][kChannels] = {};
    int entryCount_ = 0;
    int nextEntry_ = 0;
    // Counts reach at most kBaselineEntries. The baseline's own count is kept
    // beside it, so an update needs a full search only when the baseline
    // itself loses an entry.
    uint8_t baselineHist_[kChannels][256] = {};
    int baseline_[kChannels] = {};
    int baselineCount_[kChannels] = {};
    int difference_[kChannels] = {};
    int unwrapped_[kChannels] = {};
    float output_[kChannels] = {};
    // Scans of the axis's low run so far (0: none), and per channel the
    // byte of its deepest scan in the run and that scan's difference.
    int lowRun_ = 0;
    int lowestDiff_[kChannels] = {};
    uint8_t lowestByte_[kChannels] = {};
};

}  // namespace tavrel
