// The packet recorder's replay against a plain model of the log file: records
// of a 4-byte time, a length byte and that many channel bytes, read until a
// length above 64 or a record cut short. With the clock past every record's
// time, each poll emits the next record.

#include "driver/processing/KX5_Logger.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/fuzz/MemFile.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> ModelRecords(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> records;
    size_t at = 0;
    while (at + 5 <= size) {
        const size_t length = data[at + 4];
        if (length > 64 || at + 5 + length > size) break;
        records.emplace_back(data + at + 5, data + at + 5 + length);
        at += 5 + length;
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavrel::fuzz::MemFile file(data, size);
    if (!file.Ok()) return 0;
    tavrel::platform::ManualExecutor executor;
    tavrel::platform::ManualTickClock clock(0);
    tavrel::TKX5_Logger logger(executor, clock);
    std::vector<std::vector<uint8_t>> got;
    logger.OnOutput = [&](tavrel::TObject*, int length, const uint8_t* bytes) {
        if (length < 0 || length > 64 || (length > 0 && bytes == nullptr)) std::abort();
        got.emplace_back(bytes, bytes + length);
    };
    logger.SetFileName(file.Path());
    logger.SetMode(tavrel::lmt_Play);
    clock.Set(0xFFFFFFFFu);
    for (size_t polls = 0; logger.GetMode() == tavrel::lmt_Play; ++polls) {
        if (polls > size) std::abort();  // every poll emits a record or ends the replay
        logger.DoPoll(nullptr);
    }
    if (got != ModelRecords(data, size)) std::abort();
    return 0;
}
