/*
 * Learns a resting level for each channel from its recent raw bytes and turns a packet into a
 * profile of scaled differences from those levels. Input does the work in a fixed order: it sheds
 * old samples, adds the new one, looks for the widest sparse stretch in each channel's circular
 * histogram, and records the bin that ends it as a baseline candidate. The most frequent candidate
 * becomes the baseline. The sample ring and the histogram must change together, since shedding
 * subtracts exactly what adding put in. Rate and history time act only through the target length.
 */
#pragma once

// The baseline history written as plainly as possible, step by step, with no
// care for speed: the yardstick the component is held to bit for bit by the
// long history run, and timed next to it by the processing benchmark.

#include "driver/processing/FloatRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tavrel::test {

class HistoryBReference {
public:
    static constexpr int kChannels = 64;
    // Larger than the greatest target, 50 * 60 = 3000, so the write position never overtakes
    // samples not yet shed.
    static constexpr int kRingSamples = 3016;
    static constexpr int kBaselineEntries = 100;


    void SetScaler(float v) { scaler_ = processing::LimitFloat(v, 0.1f, 10.0f); }
    void SetRate(int v)
    {
        rate_ = v;
        UpdateTarget();
    }
    void SetHistoryTime(int v)
    {
        historyTime_ = v;
        UpdateTarget();
    }

    int GetLength() const { return length_; }
    const float* GetData() const { return output_; }
    int Baseline(int c) const { return baseline_[c]; }
    int SampleCount() const { return count_; }
    int BaselineEntryCount() const { return entries_; }

    void Input(int n, const uint8_t* raw)
    {
        // A length of 0 makes the next valid packet differ from it, so learning starts afresh; the
        // output values stay as they were.
        if (n <= 0 || raw == nullptr) {
            length_ = 0;
            return;
        }
        // Init clamps the length to 4..64, so a packet of 3 or 65 bytes differs from it again next
        // time, restarts the learning each time and gives zeros.
        if (n != length_) {
            length_ = n;
            Init();
        }
        int bytes[kChannels] = {};
        for (int c = 0; c < std::min(n, length_); ++c) {
            bytes[c] = raw[c];
        }

        // Shed up to two of the oldest samples while the history is at or above its target.
        for (int pass = 0; pass < 2; ++pass) {
            // After the target is lowered, two samples go and one comes per packet, so the history
            // shrinks by one at a time.
            if (count_ >= target_) {
                for (int c = 0; c < length_; ++c) {
                    for (int k = 0; k < 10; ++k) {
                        occupancy_[c][(ring_[read_][c] + k) % 256] -= 1;
                    }
                }
                read_ = (read_ + 1) % kRingSamples;
                count_ -= 1;
            }
        }
        for (int c = 0; c < length_; ++c) {
            ring_[write_][c] = bytes[c];
            // A sample counts in ten bins from its own value upwards, round the circle: 250 fills
            // 250..255 and 0..3.
            for (int k = 0; k < 10; ++k) {
                occupancy_[c][(bytes[c] + k) % 256] += 1;
            }
        }
        write_ = (write_ + 1) % kRingSamples;
        count_ += 1;

        int gap[kChannels] = {};
        int edge[kChannels] = {};
        for (int c = 0; c < length_; ++c) {
            const int* h = occupancy_[c];
            int s = -1;
            for (int bin = 0; bin < 256 && s < 0; ++bin) {
                if (h[bin] > 16) {
                    s = bin;
                }
            }
            if (s < 0) {
                continue;
            }
            // Starts on an occupied bin and returns to it at step 257, which closes a stretch that
            // wraps past 255. The run is cleared only by a new best: sparse stretches of 70, 60
            // and 70 bins count as 70, then 60 + 70 = 130.
            int run = 0, best = 0, end = 0;
            for (int i = 0; i < 257; ++i) {
                const int bin = (s + i) % 256;
                if (h[bin] <= 16) {
                    run += 1;
                } else if (run > best) {
                    best = run;
                    end = bin;
                    run = 0;
                }
            }
            gap[c] = best;
            edge[c] = end;
            // Moves the edge past a thin tail to the first bin above 32 counts, if one lies within
            // 32 bins; otherwise the stretch's end stays.
            for (int k = 0; k < 32; ++k) {
                if (h[(end + k) % 256] > 32) {
                    edge[c] = (end + k) % 256;
                    break;
                }
            }
        }

        bool update = true;
        for (int c = 0; c < length_; ++c) {
            // One channel without a wide enough gap holds back the baselines of all; 128 bins
            // fail, 129 pass.
            update = update && gap[c] > 128;
        }
        if (update) {
            // Once full, the slot at next_ holds the oldest candidate, whose vote must go before
            // it is overwritten.
            if (entries_ == kBaselineEntries) {
                for (int c = 0; c < length_; ++c) {
                    baselineHist_[c][baselineRing_[next_][c]] -= 1;
                }
            }
            for (int c = 0; c < length_; ++c) {
                baselineRing_[next_][c] = edge[c];
                baselineHist_[c][edge[c]] += 1;
            }
            next_ = (next_ + 1) % kBaselineEntries;
            entries_ = std::min(entries_ + 1, kBaselineEntries);
            for (int c = 0; c < length_; ++c) {
                int best = 0;
                for (int bin = 0; bin < 256; ++bin) {
                    // The strict comparison gives a tie to the lowest bin.
                    if (baselineHist_[c][bin] > baselineHist_[c][best]) {
                        best = bin;
                    }
                }
                baseline_[c] = best;
            }
        }

        int d[kChannels] = {};
        for (int c = 0; c < length_; ++c) {
            const int x = (bytes[c] - baseline_[c] + 256) % 256;
            // Zero until 11 candidates exist; then 199 stays 199 while 200 reads as -56.
            d[c] = entries_ <= 10 ? 0 : (x < 200 ? x : x - 256);
        }
        const int L = length_;
        int forward[kChannels], backward[kChannels];
        forward[0] = d[0];
        for (int i = 1; i < L; ++i) {
            // Adding wrapped steps undoes the wrap between neighbours: 199 followed by -46 is a
            // step of 11 and gives 210.
            forward[i] = forward[i - 1] + Sym(d[i], d[i - 1]);
        }
        backward[L - 1] = d[L - 1];
        for (int i = L - 2; i >= 0; --i) {
            backward[i] = backward[i + 1] + Sym(d[i], d[i + 1]);
        }
        bool agree = true;
        for (int i = 0; i < L; ++i) {
            // Steps of half a circle are -128 in both directions, so the walks part by 256 there
            // and the whole profile becomes zero.
            agree = agree && std::abs((forward[i] - forward[0]) - (backward[i] - backward[0])) <= 1;
        }
        for (int i = 0; i < L; ++i) {
            output_[i] = static_cast<float>(agree ? forward[i] : 0) * scaler_;
        }
    }

private:
    static int Sym(int a, int b)
    {
        // The second modulo is needed because % keeps the sign of a negative difference: 5 - 250
        // gives 11, and 138 - 10 gives -128.
        const int x = ((a - b) % 256 + 256) % 256;
        return x < 128 ? x : x - 256;
    }

    void UpdateTarget()
    {
        rate_ = std::clamp(rate_, 10, 50);
        historyTime_ = std::clamp(historyTime_, 10, 60);
        target_ = rate_ * historyTime_;
    }

    void Init()
    {
        length_ = std::clamp(length_, 4, kChannels);
        // Zeroed positions and counts make old ring contents unreachable, so only the histograms,
        // baselines and outputs need clearing.
        count_ = read_ = write_ = entries_ = next_ = 0;
        for (int c = 0; c < length_; ++c) {
            std::fill(std::begin(occupancy_[c]), std::end(occupancy_[c]), 0);
            std::fill(std::begin(baselineHist_[c]), std::end(baselineHist_[c]), 0);
            baseline_[c] = 0;
            output_[c] = 0.0f;
        }
    }

    int length_ = 0;
    float scaler_ = 1.0f;
    int rate_ = 50;
    int historyTime_ = 60;
    int target_ = 3000;
    int ring_[kRingSamples][kChannels] = {};
    int read_ = 0, write_ = 0, count_ = 0;
    int occupancy_[kChannels][256] = {};
    int baselineRing_[kBaselineEntries][kChannels] = {};
    int entries_ = 0, next_ = 0;
    int baselineHist_[kChannels][256] = {};
    int baseline_[kChannels] = {};
    float output_[kChannels] = {};
};

}  // namespace tavrel::test
