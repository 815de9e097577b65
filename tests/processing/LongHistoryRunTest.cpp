// The long run of the numeric chain: several thousand seeded packets, most of
// them with a full history, so that the oldest sample really is shed, both
// rings wrap and the most frequent baseline edge changes hands as the resting
// levels drift. Every packet's baseline history output is compared bit for
// bit with the plain reference version, and a hash of the history outputs,
// baselines and peaks of every block of packets with the golden file.
//
// To rewrite the golden file after an intended change of the numbers:
//   TAVREL_REGENERATE_GOLDEN=1 build/tests-bin/processing_golden_test

#include "tests/processing/AxisChain.h"
#include "tests/processing/GoldenFiles.h"
#include "tests/processing/GoldenRun.h"
#include "tests/processing/HistoryBReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

constexpr int kPackets = 6600;
constexpr int kBlock = 100;

// Integer-only scans, so the input cannot move with the compiler: resting
// levels spread round the circle (several next to 255, so that drift and
// touches wrap), a slow triangular drift per channel, noise, and bumps.
class ScanScript {
public:
    std::vector<uint8_t> Scan(int packet)
    {
        const int xs = packet < 600 ? 20 : 32;  // 40 channels first, then 64
        const int channels = 2 * xs;
        std::vector<uint8_t> bytes(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            const int rest = (c * 47 + 250) % 256;
            const int period = 1400 + 37 * c;
            const int phase = (packet + 91 * c) % period;
            const int drift = (phase < period / 2 ? phase : period - phase) * 12 / period;  // 0..6
            const int noise = static_cast<int>(Next() % 5) - 2;
            bytes[static_cast<size_t>(c)] = static_cast<uint8_t>((rest + drift + noise + Bump(packet, c, xs)) & 0xFF);
        }
        return bytes;
    }

private:
    uint32_t Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 16;
    }

    // One touch in every 150 packets (lasting 40), a second finger in every
    // third of them; a touch stands on a position of each axis.
    static int Bump(int packet, int c, int xs)
    {
        const int slot = packet / 150;
        if (packet % 150 >= 40) {
            return 0;
        }
        const int axisChannel = c < xs ? c : c - xs;
        const int fingers = (slot % 3 == 2) ? 2 : 1;
        int sum = 0;
        for (int f = 0; f < fingers; ++f) {
            const int centre = ((slot * 7 + f * 13 + (c < xs ? 0 : 5)) % (xs - 4)) + 2;
            const int d = axisChannel - centre;
            static constexpr int kShape[] = {64, 44, 16, 4};
            sum += (d > -4 && d < 4) ? kShape[d < 0 ? -d : d] : 0;
        }
        return sum;
    }

    uint32_t state_ = 20261217u;
};

uint64_t Fnv(uint64_t h, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 0x100000001b3ull;
    }
    return h;
}

std::string GoldenFile() { return test::GoldenPath("long_history_run.txt"); }

TEST(LongHistoryRun, MatchesTheReferenceAndThePinnedHashes)
{
    ScanScript script;
    test::AxisChain chain;
    // Held on the heap: each holds a whole sample ring.
    auto refXOwner = std::make_unique<test::HistoryBReference>();
    auto refYOwner = std::make_unique<test::HistoryBReference>();
    test::HistoryBReference& refX = *refXOwner;
    test::HistoryBReference& refY = *refYOwner;
    for (test::HistoryBReference* r : {&refX, &refY}) {
        r->SetScaler(2.0f);
        r->SetRate(44);
        r->SetHistoryTime(60);
    }
    int fullPackets = 0;
    int sheddingPackets = 0;
    int baselineChanges = 0;
    int lastBaseline = -1;
    uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<std::string> lines;
    int mismatches = 0;
    int touchedPackets = 0;

    chain.onRaw = [&](int n) {
        for (auto [stage, ref] : {std::pair{chain.x.history.get(), &refX}, std::pair{chain.y.history.get(), &refY}}) {
            const int len = stage->GetLength();
            if (len != ref->GetLength() ||
                std::memcmp(stage->GetData(), ref->GetData(), sizeof(float) * static_cast<size_t>(len)) != 0) {
                ++mismatches;
            }
            for (int c = 0; c < len; ++c) {
                const int b = stage->Baseline(c);
                mismatches += (b != ref->Baseline(c)) ? 1 : 0;
                hash = Fnv(hash, &b, sizeof b);
            }
            hash = Fnv(hash, stage->GetData(), sizeof(float) * static_cast<size_t>(len));
        }
        const std::string peaks = test::PeakLine(n, chain.x.peaks, chain.y.peaks);
        touchedPackets += (chain.x.peaks.GetPeakValue1() > 50.0f && chain.y.peaks.GetPeakValue1() > 50.0f) ? 1 : 0;
        hash = Fnv(hash, peaks.data(), peaks.size());
    };

    for (int p = 0; p < kPackets; ++p) {
        if (p == 600) {
            // The link's no-data notice between the two sensor lengths.
            refX.Input(0, nullptr);
            refY.Input(0, nullptr);
            chain.Input(0, nullptr);
        }
        if (p == 4300) {
            // A slower link: the history sheds two samples a packet down to 1800.
            for (TKX5_HistoryB* h : {chain.x.history.get(), chain.y.history.get()}) {
                h->SetRate(30);
            }
            refX.SetRate(30);
            refY.SetRate(30);
        }
        if (p < 600) {
            for (TKX5_HistoryB* h : {chain.x.history.get(), chain.y.history.get()}) {
                h->SetRate(10);
                h->SetHistoryTime(10);
            }
            refX.SetRate(10), refX.SetHistoryTime(10);
            refY.SetRate(10), refY.SetHistoryTime(10);
        } else if (p == 600) {
            for (TKX5_HistoryB* h : {chain.x.history.get(), chain.y.history.get()}) {
                h->SetRate(44);
                h->SetHistoryTime(60);
            }
            refX.SetRate(44), refX.SetHistoryTime(60);
            refY.SetRate(44), refY.SetHistoryTime(60);
        }
        const std::vector<uint8_t> scan = script.Scan(p);
        const int half = static_cast<int>(scan.size()) / 2;
        const int before = chain.x.history->SampleCount();
        refX.Input(half, scan.data());
        refY.Input(half, scan.data() + half);
        chain.Input(static_cast<int>(scan.size()), scan.data());
        fullPackets += (chain.x.history->SampleCount() >= chain.x.history->TargetLength()) ? 1 : 0;
        sheddingPackets += (chain.x.history->SampleCount() < before) ? 1 : 0;
        baselineChanges += (chain.x.history->Baseline(0) != lastBaseline) ? 1 : 0;
        lastBaseline = chain.x.history->Baseline(0);
        if ((p + 1) % kBlock == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%d %016llx", p + 1, static_cast<unsigned long long>(hash));
            lines.push_back(text);
        }
    }

    EXPECT_EQ(mismatches, 0) << "the component and the reference part ways";
    // The run covers what it is for.
    EXPECT_GT(fullPackets, kPackets / 2);
    EXPECT_GT(sheddingPackets, 400);
    EXPECT_GT(baselineChanges, 4);
    EXPECT_GT(touchedPackets, kPackets / 5);
    EXPECT_GT(chain.x.history->SampleCount(), TKX5_HistoryB::kRingSamples / 2);

    if (test::RegenerateGolden()) {
        std::ofstream out(GoldenFile());
        out << "# packets so far, then a running FNV-1a hash of both axes' baselines and history outputs and the peaks\n";
        for (const std::string& l : lines) {
            out << l << '\n';
        }
        std::printf("regenerated %s\n", GoldenFile().c_str());
    }
    const std::vector<std::string> expected = test::ReadGoldenLines(GoldenFile());
    ASSERT_EQ(expected.size(), lines.size()) << "missing or short " << GoldenFile();
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], expected[i]) << "first block that differs";
    }
}

}  // namespace
}  // namespace tavrel
