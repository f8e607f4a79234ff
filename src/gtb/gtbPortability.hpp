#pragma once
// The prober's thin layer over the platform (POSIX): threads, two sets of mutex operations,
// counting semaphores, a millisecond clock, the path-separator test and the stream limit.
// The probes use only the first mutex set (gtbMutex), the separator test and the stream limit;
// the rest serves code that drives the prober from threads of its own.
// Every operation that can fail returns 0 or the platform's error code.
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>

namespace GaviotaProber::gtbPortability {

// ---- threads ----
using ThreadFunction = void* (*)(void*);
struct Thread {
    pthread_t handle{};
};
int threadCreate(Thread* thread, ThreadFunction function, void* argument);
int threadJoin(Thread thread, void** result = nullptr);  // result: what the thread returned or exited with
[[noreturn]] void threadExit(void* result);
// "Success", "EPERM", "EAGAIN", "EINVAL", or "Unknown error" for any other code.
const char* threadErrorText(int code);

// ---- first mutex set: the prober's own lock ----
using Mutex = std::mutex;

// ---- second mutex set ----
struct PosixMutex {
    pthread_mutex_t handle;
};
int mutexCreate(PosixMutex* m);
int mutexDestroy(PosixMutex* m);
int mutexLock(PosixMutex* m);
int mutexUnlock(PosixMutex* m);

// ---- counting semaphores ----
struct Semaphore {
    sem_t handle;
};
int semaphoreCreate(Semaphore* s, unsigned initialCount);
int semaphoreWait(Semaphore* s);  // waits while the count is 0, then takes one
int semaphorePost(Semaphore* s);
int semaphoreDestroy(Semaphore* s);

// ---- clock ----
constexpr int64_t TICKS_PER_SECOND = 1000;
int64_t clockTicks();  // milliseconds of the monotonic clock

// ---- files ----
constexpr bool isPathSeparator(char c) { return c == '/'; }
constexpr int STREAM_LIMIT = 20;  // the C library's stream limit (FOPEN_MAX) on Windows

}  // namespace GaviotaProber::gtbPortability
