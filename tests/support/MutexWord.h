#pragma once

// Writes the lock word of a named mutex as a faulty peer could: the file holds
// one pthread_mutex_t at offset 0, whose lock word names the owning thread.

#include "platform/NamedObjects.h"

#include <atomic>
#include <pthread.h>
#include <string>

namespace tavrel::test {

// A thread id that no thread can have: above the largest pid_max the kernel
// allows (4194304), inside the futex word's id bits.
inline constexpr int kNoSuchThread = 0x3ffffff0;

// Stores `word` as the lock word of the mutex file `name`, which another
// handle of this process or a peer holds open; 0 frees the mutex again. False
// when the file could not be opened.
inline bool PlantMutexWord(const std::string& name, int word)
{
    auto file = platform::SharedMapping::Open(name, sizeof(pthread_mutex_t));
    if (!file || file->Fresh()) return false;
    auto* m = reinterpret_cast<pthread_mutex_t*>(file->Data());
    std::atomic_ref<int>(m->__data.__lock).store(word);
    return true;
}

}  // namespace tavrel::test
