/*
 * Wraps pthreads, POSIX semaphores and the monotonic clock behind the prober's own types. Thread
 * and mutex calls hand back the pthread result unchanged, while the semaphore calls pass through
 * errorOf, so both kinds report 0 or an error code.
 */
#include "gtb/gtbPortability.hpp"

#include <cerrno>
#include <ctime>

namespace GaviotaProber::gtbPortability {

int threadCreate(Thread* thread, ThreadFunction function, void* argument) {
    // The null attributes make the thread joinable, so its resources stay held until threadJoin
    // collects it.
    return pthread_create(&thread->handle, nullptr, function, argument);
}

int threadJoin(Thread thread, void** result) { return pthread_join(thread.handle, result); }

void threadExit(void* result) { pthread_exit(result); }

const char* threadErrorText(int code) {
    switch (code) {
    case 0:
        return "Success";
    case EPERM:
        return "EPERM";
    case EAGAIN:
        return "EAGAIN";
    case EINVAL:
        return "EINVAL";
    default:
        return "Unknown error";
    }
}

int mutexCreate(PosixMutex* m) { return pthread_mutex_init(&m->handle, nullptr); }
int mutexDestroy(PosixMutex* m) { return pthread_mutex_destroy(&m->handle); }
int mutexLock(PosixMutex* m) { return pthread_mutex_lock(&m->handle); }
int mutexUnlock(PosixMutex* m) { return pthread_mutex_unlock(&m->handle); }

// The semaphore calls report through errno.
namespace {
int errorOf(int result) { return result == 0 ? 0 : errno; }
}  // namespace

int semaphoreCreate(Semaphore* s, unsigned initialCount) {
    // The 0 shares the semaphore between the threads of this process only.
    return errorOf(sem_init(&s->handle, 0, initialCount));
}

int semaphoreWait(Semaphore* s) {
    int r;
    // A signal handler can end the wait with EINTR before a count was taken, so the wait starts
    // again.
    do
        r = errorOf(sem_wait(&s->handle));
    while (r == EINTR);
    return r;
}

int semaphorePost(Semaphore* s) { return errorOf(sem_post(&s->handle)); }
int semaphoreDestroy(Semaphore* s) { return errorOf(sem_destroy(&s->handle)); }

int64_t clockTicks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // One tick is 1000000 ns, and the rest is cut off: 2 s and 345678901 ns give 2345.
    return int64_t(ts.tv_sec) * TICKS_PER_SECOND + int64_t(ts.tv_nsec) / (1000000000 / TICKS_PER_SECOND);
}

}  // namespace GaviotaProber::gtbPortability
