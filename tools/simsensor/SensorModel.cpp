/*
 * Computes simulated sensor scans from resting levels, drift, noise and touch bumps, and reads
 * touches from text. NextScan extends the random touches to the asked time, gathers the touches
 * that are down, then sums the parts for each channel and wraps the sum into a byte. The noise
 * generator moves on with each scan, so equal results need the same calls in the same order. Only
 * the inbox takes a lock, not the model, so draining belongs on the thread that makes the scans.
 */
#include "tools/simsensor/SensorModel.h"

#include <cmath>
#include <istream>
#include <sstream>

namespace tavrel::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

bool ValidTouch(const Touch& t)
{
    return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.strength) && t.x >= 0.0f && t.x <= 1.0f &&
           t.y >= 0.0f && t.y <= 1.0f && t.fromMs <= t.toMs;
}

}  // namespace

uint8_t ChannelByte(long reading)
{
    // In C++ the result of % keeps the sign of the dividend, so 256 is added before the second %:
    // -3 becomes 253, 300 becomes 44, and 256 becomes 0 and then 1.
    const long wrapped = ((reading % 256) + 256) % 256;
    return wrapped == 0 ? uint8_t{1} : static_cast<uint8_t>(wrapped);
}

// One seed feeds three generators, so noise, random touches and set-up draw from separate
// sequences and extra draws in one do not shift another.
SensorModel::SensorModel(SensorDescription description)
    : desc_(std::move(description)), noiseRng_(desc_.seed), touchRng_(desc_.seed ^ 0x5bd1e995u)
{
    if (desc_.xChannels < 1) desc_.xChannels = 1;
    if (desc_.yChannels < 1) desc_.yChannels = 1;
    std::mt19937 setup(desc_.seed ^ 0x9e3779b9u);
    const int n = Channels();
    // A baseline of the wrong length is replaced whole, not topped up. Making it uses n draws, so
    // the phases below differ from those of a model that was given its baseline.
    if (static_cast<int>(desc_.baseline.size()) != n) {
        desc_.baseline.resize(n);
        for (int c = 0; c < n; ++c) desc_.baseline[c] = 90 + static_cast<int>(setup() % 120u);
    }
    phase_.resize(n);
    for (int c = 0; c < n; ++c) phase_[c] = Uniform01(setup) * static_cast<float>(kTwoPi);
    // NextScan takes the time modulo this period, so it must not be 0.
    if (desc_.driftPeriodMs == 0) desc_.driftPeriodMs = 1;
}

float SensorModel::Uniform01(std::mt19937& rng)
{
    return static_cast<float>(static_cast<double>(rng()) / 4294967296.0);
}

float SensorModel::Bump(int channel, const std::vector<Touch>& touches) const
{
    const bool isX = channel < desc_.xChannels;
    const int count = isX ? desc_.xChannels : desc_.yChannels;
    const int index = isX ? channel : channel - desc_.xChannels;
    // The floor keeps the division below away from zero and also catches a negative or NaN width.
    const double sigma = desc_.touchWidth > 0.05f ? desc_.touchWidth : 0.05;
    double sum = 0.0;
    for (const Touch& t : touches) {
        // A position of 0 is the outer edge of the first channel, 1 that of the last.
        const double centre = static_cast<double>(isX ? t.x : t.y) * count - 0.5;
        const double d = index - centre;
        // With x = 0.5 and 16 channels the centre is 7.5, so channels 7 and 8 are both 0.5 away;
        // at strength 60 and width 1.2 each gains about 55.
        sum += t.strength * std::exp(-d * d / (2.0 * sigma * sigma));
    }
    return static_cast<float>(sum);
}

uint8_t SensorModel::CleanByte(int channel, const std::vector<Touch>& touches) const
{
    return ChannelByte(std::lround(desc_.baseline[channel] + Bump(channel, touches)));
}

// Random touches follow one another with gaps of 400 to 1499 ms. The loop makes every one that has
// started by timeMs, so a jump in time uses the same draws as many small steps.
void SensorModel::AdvanceRandomTouches(uint32_t timeMs)
{
    std::erase_if(random_, [&](const Touch& t) { return t.toMs <= timeMs; });
    while (timeMs >= nextRandomMs_) {
        const uint32_t from = nextRandomMs_;
        const uint32_t duration = 300 + touchRng_() % 1200u;
        const int fingers = touchRng_() % 4u == 0 ? 2 : 1;
        for (int f = 0; f < fingers; ++f) {
            Touch t;
            t.x = 0.1f + 0.8f * Uniform01(touchRng_);
            t.y = 0.1f + 0.8f * Uniform01(touchRng_);
            t.strength = 40.0f + 40.0f * Uniform01(touchRng_);
            t.fromMs = from;
            t.toMs = from + duration;
            random_.push_back(t);
        }
        nextRandomMs_ = from + duration + 400 + touchRng_() % 1100u;
    }
}

// Random touches are known only as far as NextScan has come, and ended ones get erased, so their
// part holds for the time of the latest scan.
std::vector<Touch> SensorModel::TouchesAt(uint32_t timeMs) const
{
    std::vector<Touch> down;
    for (const Touch& t : desc_.touches)
        if (t.fromMs <= timeMs && timeMs < t.toMs) down.push_back(t);
    for (const Touch& t : random_)
        if (t.fromMs <= timeMs && timeMs < t.toMs) down.push_back(t);
    return down;
}

std::vector<uint8_t> SensorModel::NextScan(uint32_t timeMs)
{
    if (desc_.randomTouches) AdvanceRandomTouches(timeMs);
    const std::vector<Touch> down = TouchesAt(timeMs);
    const double cycle = kTwoPi * (static_cast<double>(timeMs % desc_.driftPeriodMs) / desc_.driftPeriodMs);
    std::vector<uint8_t> scan(Channels());
    for (int c = 0; c < Channels(); ++c) {
        const float drift = desc_.driftAmplitude * static_cast<float>(std::sin(cycle + phase_[c]));
        // Two uniform draws give a noise that is small more often than large.
        const float a = Uniform01(noiseRng_);
        const float b = Uniform01(noiseRng_);
        const float noise = desc_.noise * (a + b - 1.0f);
        const float reading = static_cast<float>(desc_.baseline[c]) + drift + noise + Bump(c, down);
        scan[c] = ChannelByte(std::lround(reading));
    }
    return scan;
}

std::optional<Touch> ParseTouch(const std::string& text, std::string* error)
{
    std::string spaced = text;
    for (char& ch : spaced)
        if (ch == ',') ch = ' ';
    std::istringstream in(spaced);
    Touch t;
    // Read as doubles so that the range can be checked before the cast; converting an out-of-range
    // double to uint32_t is undefined.
    double from = 0, to = 0;
    if (!(in >> t.x >> t.y >> from >> to)) {
        if (error) *error = "touch \"" + text + "\": expected x,y,fromMs,toMs[,strength]";
        return std::nullopt;
    }
    float strength = 0;
    if (in >> strength) t.strength = strength;
    // A missing strength leaves the stream failed, and without clear the next read would miss any
    // text that remains. In "0.5,0.5,0,100,70,80" the 80 is left over and rejected.
    in.clear();
    std::string rest;
    in >> rest;
    if (!rest.empty() || !(from >= 0 && to >= 0 && from <= 4294967295.0 && to <= 4294967295.0)) {
        if (error) *error = "touch \"" + text + "\": expected x,y,fromMs,toMs[,strength]";
        return std::nullopt;
    }
    t.fromMs = static_cast<uint32_t>(from);
    t.toMs = static_cast<uint32_t>(to);
    if (!ValidTouch(t)) {
        if (error) *error = "touch \"" + text + "\": x and y must lie in 0..1 and fromMs must not pass toMs";
        return std::nullopt;
    }
    return t;
}

std::optional<std::vector<Touch>> ParseScript(std::istream& in, std::string* error)
{
    std::vector<Touch> touches;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') continue;
        std::string rest;
        std::getline(words, rest);
        std::string lineError;
        std::optional<Touch> t = keyword == "touch" ? ParseTouch(rest, &lineError) : std::nullopt;
        if (!t) {
            if (error)
                *error = "line " + std::to_string(number) + ": " +
                         (keyword == "touch" ? lineError : "unknown command \"" + keyword + "\"");
            return std::nullopt;
        }
        touches.push_back(*t);
    }
    return touches;
}

void TouchInbox::Push(const Touch& relative)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(relative);
}

void TouchInbox::DrainInto(SensorModel& model, uint32_t nowMs)
{
    std::vector<Touch> touches;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock short and leaves the inbox empty, so each touch is added once.
        touches.swap(waiting_);
    }
    for (Touch t : touches) {
        t.fromMs += nowMs;
        t.toMs += nowMs;
        model.AddTouch(t);
    }
}

}  // namespace tavrel::sim
