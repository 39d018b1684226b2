/*
 * Implements the per-thread slots as pthread keys: the free function becomes the key's destructor,
 * which pthreads runs at a thread's end if its value is not null.
 */
#include "platform/comm/core/PerThread.h"

#include <pthread.h>
#include <stdexcept>

namespace sarnel::win {

PerThreadKey NewPerThreadKey(PerThreadFree free) {
    pthread_key_t key{};
    if (pthread_key_create(&key, free) != 0) throw std::runtime_error("no per-thread slot left");
    return static_cast<PerThreadKey>(key);
}

void* PerThreadValue(PerThreadKey key) {
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

void SetPerThreadValue(PerThreadKey key, void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

} // namespace sarnel::win
