// The serial framing against a plain model of the frame format: packets are
// runs of 1 to 65 non-zero bytes ended by a zero; bytes before the first zero
// are skipped; a 66th non-zero byte loses the frame until the next zero.

#include "driver/link/SerialFraming.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavrel::SerialFraming framing;
    bool hunting = true;
    std::vector<uint8_t> run;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        auto want = tavrel::SerialFraming::Event::None;
        if (hunting) {
            if (b == 0) {
                hunting = false;
                run.clear();
            }
        } else if (b == 0) {
            if (!run.empty()) want = tavrel::SerialFraming::Event::Packet;
        } else if (run.size() < tavrel::SerialFraming::kMaxPacket) {
            run.push_back(b);
        } else {
            want = tavrel::SerialFraming::Event::Lost;
            hunting = true;
        }
        const auto got = framing.Step(b);
        if (got != want) std::abort();
        if (got == tavrel::SerialFraming::Event::Packet) {
            if (framing.Length() != static_cast<int>(run.size()) ||
                std::memcmp(framing.Packet(), run.data(), run.size()) != 0)
                std::abort();
            run.clear();
        }
        if (framing.Position() != (hunting ? -1 : static_cast<int>(run.size()))) std::abort();
    }
    return 0;
}
