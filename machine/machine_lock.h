// The PC model's locks: the interrupt flag and the bus. Where the machine
// runs its timer interrupt on another thread (the audio device's callback)
// they are recursive mutexes; on a target without threads (WebAssembly in a
// web page, one thread does everything) they cost nothing.
#pragma once

#include <version>

#if defined(_LIBCPP_HAS_NO_THREADS)

namespace machine {

class MachineLock {
public:
    void lock() {}
    void unlock() {}
};

}  // namespace machine

#else

#include <mutex>

namespace machine {

using MachineLock = std::recursive_mutex;

}  // namespace machine

#endif

namespace machine {

// Holds a MachineLock for a scope.
class MachineLockGuard {
public:
    explicit MachineLockGuard(MachineLock& lock) : lock_(lock) { lock_.lock(); }
    ~MachineLockGuard() { lock_.unlock(); }
    MachineLockGuard(const MachineLockGuard&) = delete;
    MachineLockGuard& operator=(const MachineLockGuard&) = delete;

private:
    MachineLock& lock_;
};

}  // namespace machine
