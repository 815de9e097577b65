#pragma once

// The bytes that the processes of a group exchange. Both programs follow them
// byte for byte, so nothing here may change.
//
// Group block ("Mem" + group), 1032 bytes:
//   0     u8        master present (1 while a master is active)
//   1     u8        slave count
//   2     2 bytes   reserved, never written
//   4     i32 LE    ring write index, 0..1023: the slot of the next announcement
//   8     u8[1024]  change ring: identifiers of announced changes, 0 = none
//
// Variable block ("Mem" + group + section + name + type code + count),
// 2 + element size * count bytes:
//   0     u8        change counter, advanced by every write of the values
//   1     u8        identifier, 1..255, written by the master; 0 = none
//   2     ...       elements, packed little-endian without gaps
//
// Bytes that other processes write without holding the mutex we hold (master
// byte, slave count, identifier, change counter) are accessed atomically.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tavrel::shareblock {

inline constexpr size_t kGroupSize = 1032;
inline constexpr size_t kMasterOffset = 0;
inline constexpr size_t kSlaveOffset = 1;
inline constexpr size_t kWriteIndexOffset = 4;
inline constexpr size_t kRingOffset = 8;
inline constexpr int kRingSlots = 1024;

inline constexpr size_t kCounterOffset = 0;
inline constexpr size_t kIdOffset = 1;
inline constexpr size_t kValuesOffset = 2;

inline constexpr int kMinCount = 1;
inline constexpr int kMaxCount = 128;
inline constexpr uint32_t kWaitMs = 1000;

inline uint8_t LoadByte(const uint8_t* p)
{
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_acquire);
}

inline void StoreByte(uint8_t* p, uint8_t v)
{
    std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_release);
}

// Little-endian encoding of a value of 1, 4 or 8 bytes.
template <typename T>
void EncodeLE(T v, uint8_t* out)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(out, &v, sizeof v);
    if constexpr (std::endian::native == std::endian::big) std::reverse(out, out + sizeof v);
}

template <typename T>
T DecodeLE(const uint8_t* in)
{
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t b[sizeof(T)];
    std::memcpy(b, in, sizeof b);
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

// The write index as the block holds it, read under the group mutex. Another
// process may have left any value there; one outside the ring counts as 0, the
// start of the ring, as if a master had just reset it.
inline int LoadWriteIndex(const uint8_t* group)
{
    const int32_t w = DecodeLE<int32_t>(group + kWriteIndexOffset);
    return w >= 0 && w < kRingSlots ? w : 0;
}

inline void StoreWriteIndex(uint8_t* group, int w) { EncodeLE<int32_t>(w, group + kWriteIndexOffset); }

}  // namespace tavrel::shareblock
