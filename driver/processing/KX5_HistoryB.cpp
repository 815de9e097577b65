#include "driver/processing/KX5_HistoryB.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace tavrel {

TKX5_HistoryB::TKX5_HistoryB()
{
    SetHistoryTime(60);
    SetRate(50);
}

void TKX5_HistoryB::SetScaler(float value)
{
    scaler_ = processing::LimitFloat(value, 0.1f, 10.0f);
}

void TKX5_HistoryB::SetLowResetDepth(float value)
{
    lowResetDepth_ = value > 0.0f ? value : 0.0f;  // NaN too
    if (lowResetDepth_ == 0.0f) {
        lowRun_ = 0;
    }
}

void TKX5_HistoryB::SetRate(int value)
{
    rate_ = value;
    UpdateHistoryTargetLength();
}

void TKX5_HistoryB::SetHistoryTime(int value)
{
    historyTime_ = value;
    UpdateHistoryTargetLength();
}

void TKX5_HistoryB::UpdateHistoryTargetLength()
{
    rate_ = std::clamp(rate_, 10, 50);
    historyTime_ = std::clamp(historyTime_, 10, 60);
    targetLength_ = rate_ * historyTime_;
}

bool TKX5_HistoryB::IsMoreThanRatioFull(float ratio) const
{
    const float r = processing::LimitFloat(ratio, 0.0f, 1.0f);
    const float limit = static_cast<float>(targetLength_) * r;
    return sampleCount_ > processing::TruncToInt(limit, 0, targetLength_);
}

void TKX5_HistoryB::Init()
{
    length_ = std::clamp(length_, 4, kChannels);
    sampleCount_ = 0;
    writeIndex_ = 0;
    readIndex_ = 0;
    entryCount_ = 0;
    nextEntry_ = 0;
    for (int c = 0; c < length_; ++c) {
        std::fill(std::begin(occupancy_[c]), std::end(occupancy_[c]), uint16_t{0});
        std::fill(std::begin(occupied_[c]), std::end(occupied_[c]), uint64_t{0});
        std::fill(std::begin(edgeOccupied_[c]), std::end(edgeOccupied_[c]), uint64_t{0});
        setsChanged_[c] = true;
        std::fill(std::begin(baselineHist_[c]), std::end(baselineHist_[c]), uint8_t{0});
        baseline_[c] = 0;
        baselineCount_[c] = 0;
        difference_[c] = 0;
        unwrapped_[c] = 0;
        output_[c] = 0.0f;
    }
    lowRun_ = 0;
}

namespace {

// The first bin at or after `from` in the set, or 256.
int FirstSet(const uint64_t* words, int from)
{
    if (from >= 256) {
        return 256;
    }
    int w = from >> 6;
    uint64_t bits = words[w] & (~uint64_t{0} << (from & 63));
    while (bits == 0) {
        if (++w == 4) {
            return 256;
        }
        bits = words[w];
    }
    return (w << 6) + std::countr_zero(bits);
}

// The first bin at or after `from` not in the set, or 256.
int FirstClear(const uint64_t* words, int from)
{
    if (from >= 256) {
        return 256;
    }
    int w = from >> 6;
    uint64_t bits = ~words[w] & (~uint64_t{0} << (from & 63));
    while (bits == 0) {
        if (++w == 4) {
            return 256;
        }
        bits = ~words[w];
    }
    return (w << 6) + std::countr_zero(bits);
}

// The last bin in a set that is not empty.
int LastSet(const uint64_t* words)
{
    int w = 3;
    while (words[w] == 0) {
        --w;
    }
    return (w << 6) + 63 - std::countl_zero(words[w]);
}

}  // namespace

// One count more in a bin; a count that rises past a level puts the bin in that level's set.
inline void TKX5_HistoryB::Raise(int channel, int bin)
{
    const int n = ++occupancy_[channel][bin];
    if (n == kOccupied + 1 || n == kEdgeOccupied + 1) {
        uint64_t* set = (n == kOccupied + 1) ? occupied_[channel] : edgeOccupied_[channel];
        set[bin >> 6] |= uint64_t{1} << (bin & 63);
        setsChanged_[channel] = true;
    }
}

// One count less in a bin; a count that falls to a level takes the bin out of that level's set.
inline void TKX5_HistoryB::Lower(int channel, int bin)
{
    const int n = --occupancy_[channel][bin];
    if (n == kOccupied || n == kEdgeOccupied) {
        uint64_t* set = (n == kOccupied) ? occupied_[channel] : edgeOccupied_[channel];
        set[bin >> 6] &= ~(uint64_t{1} << (bin & 63));
        setsChanged_[channel] = true;
    }
}

inline void TKX5_HistoryB::Smear(int channel, int value, int delta)
{
    for (int k = 0; k < kSmear; ++k) {
        const int bin = (value + k) & 0xFF;
        if (delta > 0) {
            Raise(channel, bin);
        } else {
            Lower(channel, bin);
        }
    }
}

namespace {

using Lanes = uint16_t __attribute__((vector_size(16)));  // eight bins

Lanes LoadLanes(const uint16_t* at)
{
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void StoreLanes(uint16_t* at, Lanes v) { std::memcpy(at, &v, sizeof v); }

bool AnyLane(Lanes v)
{
    uint64_t words[2];
    std::memcpy(words, &v, sizeof words);
    return (words[0] | words[1]) != 0;
}

}  // namespace

// Adds `delta` (+1 or -1) to the ten bins from `value` on, as two blocks of
// eight bins; the row's padding takes the six bins past the tenth unchanged.
// Reports whether any of the ten counts crossed one of the two levels.
inline bool TKX5_HistoryB::SmearLanes(int channel, int value, int delta)
{
    static constexpr Lanes kFirst = {1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr Lanes kSecond = {1, 1, 0, 0, 0, 0, 0, 0};
    uint16_t* at = occupancy_[channel] + value;
    Lanes a = LoadLanes(at);
    Lanes b = LoadLanes(at + 8);
    // After a rise a crossing count is one above its level, after a fall equal to it.
    const uint16_t low = static_cast<uint16_t>(delta > 0 ? kOccupied + 1 : kOccupied);
    const uint16_t high = static_cast<uint16_t>(delta > 0 ? kEdgeOccupied + 1 : kEdgeOccupied);
    if (delta > 0) {
        a += kFirst;
        b += kSecond;
    } else {
        a -= kFirst;
        b -= kSecond;
    }
    StoreLanes(at, a);
    StoreLanes(at + 8, b);
    const Lanes crossedA = reinterpret_cast<Lanes>((a == low) | (a == high)) & kFirst;
    const Lanes crossedB = reinterpret_cast<Lanes>((b == low) | (b == high)) & kSecond;
    return AnyLane(crossedA | crossedB);
}

// Puts the ten bins from `value` on into the two sets as their counts say.
void TKX5_HistoryB::ResetBins(int channel, int value)
{
    const uint16_t* bins = occupancy_[channel];
    for (int k = 0; k < kSmear; ++k) {
        const int bin = (value + k) & 0xFF;
        const uint64_t bit = uint64_t{1} << (bin & 63);
        uint64_t& occupied = occupied_[channel][bin >> 6];
        uint64_t& edge = edgeOccupied_[channel][bin >> 6];
        occupied = (bins[bin] > kOccupied) ? (occupied | bit) : (occupied & ~bit);
        edge = (bins[bin] > kEdgeOccupied) ? (edge | bit) : (edge & ~bit);
    }
    setsChanged_[channel] = true;
}

// Takes one sample of value `from` out of a channel's histogram and puts one
// of value `to` in.
inline void TKX5_HistoryB::Replace(int channel, int from, int to)
{
    if (from == to) {
        return;
    }
    if (from > 256 - kSmear || to > 256 - kSmear) {
        Smear(channel, from, -1);  // the smear wraps past bin 255
        Smear(channel, to, +1);
        return;
    }
    if (SmearLanes(channel, from, -1)) {
        ResetBins(channel, from);
    }
    if (SmearLanes(channel, to, +1)) {
        ResetBins(channel, to);
    }
}

void TKX5_HistoryB::RemoveFromHistory()
{
    for (int pass = 0; pass < 2; ++pass) {
        if (sampleCount_ < targetLength_) {
            return;
        }
        const uint8_t* sample = ring_[readIndex_];
        for (int c = 0; c < length_; ++c) {
            Smear(c, sample[c], -1);
        }
        readIndex_ = (readIndex_ + 1) % kRingSamples;
        --sampleCount_;
    }
}

void TKX5_HistoryB::AddToHistory(const uint8_t* bytes)
{
    uint8_t* sample = ring_[writeIndex_];
    std::memcpy(sample, bytes, static_cast<size_t>(length_));
    for (int c = 0; c < length_; ++c) {
        Smear(c, sample[c], +1);
    }
    writeIndex_ = (writeIndex_ + 1) % kRingSamples;
    ++sampleCount_;
}

// A full history at its target length sheds its oldest sample and takes the
// new one: the same counts as RemoveFromHistory then AddToHistory.
void TKX5_HistoryB::ShiftHistory(const uint8_t* bytes)
{
    const uint8_t* oldest = ring_[readIndex_];
    for (int c = 0; c < length_; ++c) {
        Replace(c, oldest[c], bytes[c]);
    }
    readIndex_ = (readIndex_ + 1) % kRingSamples;
    std::memcpy(ring_[writeIndex_], bytes, static_cast<size_t>(length_));
    writeIndex_ = (writeIndex_ + 1) % kRingSamples;
}

void TKX5_HistoryB::FindGaps()
{
    for (int c = 0; c < length_; ++c) {
        if (setsChanged_[c]) {
            setsChanged_[c] = false;
            FindGap(c);
        }
    }
}

// The longest run of sparse bins, walked from the first occupied bin s round
// the circle and back to s. A run keeps counting across occupied bins until it
// beats the best so far; an occupied bin straight after another leaves every
// count as it was, so only the stretches of sparse bins need visiting.
void TKX5_HistoryB::FindGap(int c)
{
    const uint64_t* occupied = occupied_[c];
    gapLength_[c] = 0;
    edge_[c] = 0;
    const int s = FirstSet(occupied, 0);
    if (s == 256) {
        return;
    }
    int run = 0;
    int best = 0;
    int end = 0;
    int at = s;
    for (;;) {
        const int sparse = FirstClear(occupied, at + 1);
        const int next = FirstSet(occupied, sparse);
        if (next == 256) {
            break;
        }
        run += next - sparse;
        if (run > best) {
            best = run;
            end = next;
            run = 0;
        }
        at = next;
    }
    // The sparse bins above the last occupied one, then those below s, end at s.
    run += 255 - LastSet(occupied) + s;
    if (run > best) {
        best = run;
        end = s;
    }
    gapLength_[c] = best;

    const uint64_t* edgeBins = edgeOccupied_[c];
    int edge = FirstSet(edgeBins, end);
    if (edge - end >= 32) {
        edge = end;
    } else if (edge == 256) {
        const int wrapped = FirstSet(edgeBins, 0);
        edge = (wrapped <= end + 31 - 256) ? wrapped : end;
    }
    edge_[c] = edge;
}

void TKX5_HistoryB::UpdateBaseline()
{
    for (int c = 0; c < length_; ++c) {
        if (gapLength_[c] <= kMinGap) {
            return;
        }
    }
    uint8_t* entry = baselineRing_[nextEntry_];
    const bool replacing = entryCount_ == kBaselineEntries;
    for (int c = 0; c < length_; ++c) {
        uint8_t* h = baselineHist_[c];
        const int added = edge_[c];
        int removed = -1;
        if (replacing) {
            removed = entry[c];
            if (removed == added) {
                continue;  // the same position out and in
            }
            --h[removed];
        }
        entry[c] = static_cast<uint8_t>(added);
        const int n = ++h[added];
        if (removed == baseline_[c]) {
            // The baseline lost an entry: the lowest bin of the largest count.
            uint8_t most = 0;
            for (int bin = 0; bin < 256; ++bin) {
                most = std::max(most, h[bin]);
            }
            const auto* at = static_cast<const uint8_t*>(std::memchr(h, most, 256));
            baseline_[c] = static_cast<int>(at - h);
            baselineCount_[c] = most;
        } else if (n > baselineCount_[c] || (n == baselineCount_[c] && added < baseline_[c])) {
            baseline_[c] = added;
            baselineCount_[c] = n;
        }
    }
    nextEntry_ = (nextEntry_ + 1) % kBaselineEntries;
    entryCount_ = std::min(entryCount_ + 1, kBaselineEntries);
}

// The backward sum runs the forward one in reverse, and SymDiff(a, b) is
// -SymDiff(b, a) except for a pair 128 apart, where both give -128. Each such
// pair moves the two sums 256 apart from there on, and every other pair leaves
// them equal: the two agree exactly when no neighbours lie 128 apart.
void TKX5_HistoryB::CalcExtDiff(const int* d, int* out) const
{
    const int n = length_;
    bool agree = true;
    out[0] = d[0];
    for (int i = 1; i < n; ++i) {
        agree &= ((d[i] - d[i - 1]) & 0xFF) != 128;
        out[i] = out[i - 1] + SymDiff(d[i], d[i - 1]);
    }
    if (!agree) {
        std::fill(out, out + n, 0);
    }
}

// A touch only raises a channel, so a channel that reads well below its
// baseline has a baseline that is too high: one learnt while a finger lay on
// it for longer than the history. The history would take seconds to learn
// the channel at rest again, and meanwhile the dip hides touches there and,
// through the convolution, passes for touches beside it.
//
// The whole axis is reset at one scan. Channels of one finger learnt it to
// different depths and at different times: one whose baseline had not yet
// taken the finger's level at the lift still holds the finger's samples and
// would take it from them a moment later, and the finger's flanks come back
// near the depth itself, where noise would turn a test per channel on and
// off. A run starts at a scan with a channel more than the depth below and
// is confirmed by the next one with a channel still more than half of it
// below, which noise about a right baseline does not give. From then on it
// runs its kLowScans scans whatever the channels do, so that a finger put
// back where it lay, which reads 0 on the learnt level, does not stop it.
// Then each channel takes the lowest byte it read in the run, unless it read
// above the depth throughout: a finger that stayed on it all the while.
// The measured rate and the history's length play no part: a history still
// filling, or growing after a change of rate, learns a finger just the same.
void TKX5_HistoryB::ResetLowChannels(const uint8_t* bytes)
{
    bool deep = false;
    bool low = false;
    for (int c = 0; c < length_; ++c) {
        deep = deep || output_[c] < -lowResetDepth_;
        low = low || output_[c] < -0.5f * lowResetDepth_;
    }
    if (lowRun_ == 0 ? !deep : (lowRun_ < kLowConfirm && !low)) {
        lowRun_ = 0;
        return;
    }
    for (int c = 0; c < length_; ++c) {
        if (lowRun_ == 0 || unwrapped_[c] < lowestDiff_[c]) {
            lowestDiff_[c] = unwrapped_[c];
            lowestByte_[c] = bytes[c];
        }
    }
    if (++lowRun_ < kLowScans) {
        return;
    }
    lowRun_ = 0;
    for (int c = 0; c < length_; ++c) {
        if (static_cast<float>(lowestDiff_[c]) * scaler_ < lowResetDepth_) {
            ResetChannel(c, lowestByte_[c]);
        }
    }
}

// The channel starts again from one byte: its baseline, every entry of its
// baseline ring, and every sample of its history.
void TKX5_HistoryB::ResetChannel(int c, int level)
{
    RefillHistory(c, level);
    for (int e = 0; e < entryCount_; ++e) {
        baselineRing_[e][c] = static_cast<uint8_t>(level);
    }
    std::fill(std::begin(baselineHist_[c]), std::end(baselineHist_[c]), uint8_t{0});
    baselineHist_[c][level] = static_cast<uint8_t>(entryCount_);
    baseline_[c] = level;
    baselineCount_[c] = entryCount_;
}

// Were the finger's samples left in the history, the edges found from them
// in the next second would come back as baseline entries and could outvote
// the reset one once noise spreads the channel's later edges. A history that
// holds one byte throughout has that byte as its edge.
void TKX5_HistoryB::RefillHistory(int c, int level)
{
    for (int i = 0; i < sampleCount_; ++i) {
        ring_[(readIndex_ + i) % kRingSamples][c] = static_cast<uint8_t>(level);
    }
    std::fill(std::begin(occupancy_[c]), std::end(occupancy_[c]), uint16_t{0});
    std::fill(std::begin(occupied_[c]), std::end(occupied_[c]), uint64_t{0});
    std::fill(std::begin(edgeOccupied_[c]), std::end(edgeOccupied_[c]), uint64_t{0});
    for (int k = 0; k < kSmear; ++k) {
        occupancy_[c][(level + k) & 0xFF] = static_cast<uint16_t>(sampleCount_);
    }
    ResetBins(c, level);
}

void TKX5_HistoryB::Scale(const int* in, float* out) const
{
    for (int c = 0; c < length_; ++c) {
        out[c] = static_cast<float>(in[c]) * scaler_;
    }
}

void TKX5_HistoryB::DoOutput(int n)
{
    if (OnOutput) {
        OnOutput(this, n, output_);
    }
}

void TKX5_HistoryB::Input(TObject* /*theSender*/, int theLength, const uint8_t* theRawData)
{
    if (theLength <= 0 || theRawData == nullptr) {
        length_ = 0;
        DoOutput(0);
        return;
    }
    if (theLength != length_) {
        length_ = theLength;
        Init();
    }
    // A packet shorter than the stage's length (at most 3 bytes, only from a
    // replayed log) is read only as far as it goes; the rest counts as 0. No
    // baseline entry can exist then, so the output is zero anyway.
    uint8_t bytes[kChannels] = {};
    std::memcpy(bytes, theRawData, static_cast<size_t>(std::min(theLength, length_)));

    if (sampleCount_ == targetLength_) {
        ShiftHistory(bytes);
    } else {
        RemoveFromHistory();
        AddToHistory(bytes);
    }
    FindGaps();
    UpdateBaseline();
    for (int c = 0; c < length_; ++c) {
        difference_[c] = (entryCount_ <= kMinEntries) ? 0 : AsymDiff(bytes[c], baseline_[c]);
    }
    CalcExtDiff(difference_, unwrapped_);
    Scale(unwrapped_, output_);
    if (lowResetDepth_ > 0.0f) {
        ResetLowChannels(bytes);
    }
    DoOutput(length_);
}

}  // namespace tavrel
