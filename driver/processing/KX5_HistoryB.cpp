#include "driver/processing/KX5_HistoryB.h"

#include <algorithm>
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

int TKX5_HistoryB::AsymDiff(int a, int b)
{
    const int x = (a - b) & 0xFF;
    return x < 200 ? x : x - 256;
}

int TKX5_HistoryB::SymDiff(int a, int b)
{
    const int x = (a - b) & 0xFF;
    return x < 128 ? x : x - 256;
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
        std::fill(std::begin(occupancy_[c]), std::end(occupancy_[c]), 0);
        std::fill(std::begin(baselineHist_[c]), std::end(baselineHist_[c]), 0);
        baseline_[c] = 0;
        difference_[c] = 0;
        unwrapped_[c] = 0;
        output_[c] = 0.0f;
    }
}

void TKX5_HistoryB::Smear(int channel, int value, int delta)
{
    int32_t* bins = occupancy_[channel];
    for (int k = 0; k < kSmear; ++k) {
        bins[(value + k) & 0xFF] += delta;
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

void TKX5_HistoryB::FindGaps()
{
    for (int c = 0; c < length_; ++c) {
        const int32_t* h = occupancy_[c];
        gapLength_[c] = 0;
        edge_[c] = 0;
        int s = -1;
        for (int bin = 0; bin < 256; ++bin) {
            if (h[bin] > kOccupied) {
                s = bin;
                break;
            }
        }
        if (s < 0) {
            continue;
        }
        // The longest run of sparse bins, visiting s first and again last; a
        // run keeps counting across occupied bins until it beats the best.
        int run = 0;
        int best = 0;
        int end = 0;
        for (int step = 0; step <= 256; ++step) {
            const int bin = (s + step) & 0xFF;
            if (h[bin] <= kOccupied) {
                ++run;
            } else if (run > best) {
                best = run;
                end = bin;
                run = 0;
            }
        }
        gapLength_[c] = best;
        int edge = end;
        for (int k = 0; k < 32; ++k) {
            const int bin = (end + k) & 0xFF;
            if (h[bin] > kEdgeOccupied) {
                edge = bin;
                break;
            }
        }
        edge_[c] = edge;
    }
}

void TKX5_HistoryB::UpdateBaseline()
{
    for (int c = 0; c < length_; ++c) {
        if (gapLength_[c] <= kMinGap) {
            return;
        }
    }
    uint8_t* entry = baselineRing_[nextEntry_];
    if (entryCount_ == kBaselineEntries) {
        for (int c = 0; c < length_; ++c) {
            --baselineHist_[c][entry[c]];
        }
    }
    for (int c = 0; c < length_; ++c) {
        entry[c] = static_cast<uint8_t>(edge_[c]);
        ++baselineHist_[c][entry[c]];
    }
    nextEntry_ = (nextEntry_ + 1) % kBaselineEntries;
    entryCount_ = std::min(entryCount_ + 1, kBaselineEntries);
    for (int c = 0; c < length_; ++c) {
        const int32_t* h = baselineHist_[c];
        int best = 0;
        for (int bin = 1; bin < 256; ++bin) {
            if (h[bin] > h[best]) {
                best = bin;
            }
        }
        baseline_[c] = best;
    }
}

void TKX5_HistoryB::CalcExtDiff(const int* d, int* out) const
{
    const int n = length_;
    int forward[kChannels];
    int backward[kChannels];
    forward[0] = d[0];
    for (int i = 1; i < n; ++i) {
        forward[i] = forward[i - 1] + SymDiff(d[i], d[i - 1]);
    }
    backward[n - 1] = d[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        backward[i] = backward[i + 1] + SymDiff(d[i], d[i + 1]);
    }
    bool agree = true;
    for (int i = 0; i < n; ++i) {
        const int f = forward[i] - forward[0];
        const int b = backward[i] - backward[0];
        if (std::abs(f - b) > 1) {
            agree = false;
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        out[i] = agree ? forward[i] : 0;
    }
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

    RemoveFromHistory();
    AddToHistory(bytes);
    FindGaps();
    UpdateBaseline();
    for (int c = 0; c < length_; ++c) {
        difference_[c] = (entryCount_ <= kMinEntries) ? 0 : AsymDiff(bytes[c], baseline_[c]);
    }
    CalcExtDiff(difference_, unwrapped_);
    Scale(unwrapped_, output_);
    DoOutput(length_);
}

}  // namespace tavrel
