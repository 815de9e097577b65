#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavrel::sim {

// One finger on the simulated sensor. Positions are fractions of the sensor's
// width and height (0..1); the touch is down for fromMs <= t < toMs.
struct Touch {
    float x = 0.5f;
    float y = 0.5f;
    uint32_t fromMs = 0;
    uint32_t toMs = 0;
    float strength = 60.0f;  // height of the bump at its centre, in counts
};

// The sensor, described as data. Channel bytes are counts that wrap at 256.
struct SensorDescription {
    int xChannels = 16;
    int yChannels = 16;
    // Resting level of each channel, X channels first. Empty: a spread of
    // levels (90..209) derived from the seed.
    std::vector<int> baseline;
    float noise = 1.5f;             // each reading moves by up to this many counts
    float driftAmplitude = 3.0f;    // slow drift of the resting levels, in counts
    uint32_t driftPeriodMs = 120000;
    float touchWidth = 1.2f;        // spread of a bump, in channels (Gaussian sigma)
    std::vector<Touch> touches;     // scripted touches
    bool randomTouches = false;     // adds random one- and two-finger touches
    uint32_t seed = 1;              // the same seed gives the same scans
};

// Produces the sensor's scans: one byte per channel, X channels first, never 0
// (a 0 would end a serial packet). The scan at a given time depends on the time
// and on the scans made before it (noise), so two models with the same
// description asked for the same times give the same scans.
class SensorModel {
public:
    explicit SensorModel(SensorDescription description);

    int Channels() const { return desc_.xChannels + desc_.yChannels; }
    const SensorDescription& Description() const { return desc_; }

    // The next scan, taken at timeMs since the sensor started.
    std::vector<uint8_t> NextScan(uint32_t timeMs);

    // A further scripted touch, its times on the model's clock.
    void AddTouch(const Touch& touch) { desc_.touches.push_back(touch); }
    // The touches down at timeMs (scripted and, when enabled, random).
    std::vector<Touch> TouchesAt(uint32_t timeMs) const;

    // What a noise-free, drift-free channel reads with the given touches: the
    // resting level plus the bumps, wrapped into 1..255.
    uint8_t CleanByte(int channel, const std::vector<Touch>& touches) const;

private:
    float Bump(int channel, const std::vector<Touch>& touches) const;
    void AdvanceRandomTouches(uint32_t timeMs);
    float Uniform01(std::mt19937& rng);

    SensorDescription desc_;
    std::vector<float> phase_;  // drift phase per channel
    std::mt19937 noiseRng_;
    std::mt19937 touchRng_;
    std::vector<Touch> random_;  // random touches made so far that may still be down
    uint32_t nextRandomMs_ = 0;
};

// Touches asked for while the sensor runs, with times relative to the moment
// they arrive at the model. Pushed from any thread; the thread that makes the
// scans takes them into its model just before each scan.
class TouchInbox {
public:
    void Push(const Touch& relative);
    // Adds the waiting touches to the model, shifted to start at nowMs.
    void DrainInto(SensorModel& model, uint32_t nowMs);

private:
    std::mutex mutex_;
    std::vector<Touch> waiting_;
};

// The channel byte for a reading: wrapped at 256, and 1 in place of 0.
uint8_t ChannelByte(long reading);

// Text forms used by the command line and by scripts.
// "x,y,fromMs,toMs[,strength]"
std::optional<Touch> ParseTouch(const std::string& text, std::string* error = nullptr);
// One touch a line: "touch x y fromMs toMs [strength]"; blank lines and lines
// starting with '#' are skipped. On error returns nothing and names the line.
std::optional<std::vector<Touch>> ParseScript(std::istream& in, std::string* error = nullptr);

}  // namespace tavrel::sim
