/*
 * Runs the gpp thread, mutex and semaphore calls on real threads and checks error texts, clock and
 * path constants by value. Each thread routine gets its data through one void* that points at a
 * local of the test, so that local has to live until the thread is joined. Results are read after
 * a join or after a semaphore hand-over.
 */
#include "gtb/gtbPortability.hpp"
#include "util/timeUtil.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace gpp = GaviotaProber::gtbPortability;

namespace {

void* returnArgument(void* arg) { return arg; }

// Needs no return statement: threadExit ends the thread here, and the joiner receives arg just as
// if it had been returned.
void* exitWithArgument(void* arg) { gpp::threadExit(arg); }

struct Counter {
    gpp::PosixMutex mutex;
    long value = 0;
};

void* countUnderLock(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < 10000; i++) {
        gpp::mutexLock(&c->mutex);
        // A plain read-modify-write on a non-atomic long: without the lock two threads could read
        // the same value and one increment would be lost.
        c->value++;
        gpp::mutexUnlock(&c->mutex);
    }
    return nullptr;
}

struct Handshake {
    gpp::Semaphore toWorker, toMain;
    int seen = 0;
};

// Takes two tokens, then hands one back.
void* takeTwoGiveOne(void* arg) {
    auto* h = static_cast<Handshake*>(arg);
    gpp::semaphoreWait(&h->toWorker);
    gpp::semaphoreWait(&h->toWorker);
    // Written before the post, so the main thread, once its wait on toMain returns, reads 2
    // without a lock.
    h->seen = 2;
    gpp::semaphorePost(&h->toMain);
    return nullptr;
}

}  // namespace

TEST(GtbPortabilityTest, ThreadErrorTexts) {
    struct Case {
        int code;
        const char* text;
    };
    // ESRCH is a real errno value, yet it shares the fallback text with -1 and 12345.
    const Case cases[] = {{0, "Success"},          {EPERM, "EPERM"},         {EAGAIN, "EAGAIN"},
                          {EINVAL, "EINVAL"},      {ESRCH, "Unknown error"}, {-1, "Unknown error"},
                          {12345, "Unknown error"}};
    for (const Case& c : cases)
        EXPECT_STREQ(gpp::threadErrorText(c.code), c.text) << c.code;
}

TEST(GtbPortabilityTest, ThreadsReturnOrExitWithTheirResult) {
    int a = 1, b = 2;
    gpp::Thread returning, exiting;
    ASSERT_EQ(gpp::threadCreate(&returning, returnArgument, &a), 0);
    ASSERT_EQ(gpp::threadCreate(&exiting, exitWithArgument, &b), 0);
    void* r1 = nullptr;
    void* r2 = nullptr;
    EXPECT_EQ(gpp::threadJoin(returning, &r1), 0);
    EXPECT_EQ(gpp::threadJoin(exiting, &r2), 0);
    EXPECT_EQ(r1, &a);
    EXPECT_EQ(r2, &b);
}

TEST(GtbPortabilityTest, SecondMutexSetKeepsCountsWhole) {
    Counter c;
    ASSERT_EQ(gpp::mutexCreate(&c.mutex), 0);
    gpp::Thread t[4];
    for (gpp::Thread& x : t)
        ASSERT_EQ(gpp::threadCreate(&x, countUnderLock, &c), 0);
    for (gpp::Thread& x : t)
        ASSERT_EQ(gpp::threadJoin(x), 0);
    // 4 threads times 10000 increments.
    EXPECT_EQ(c.value, 40000);
    EXPECT_EQ(gpp::mutexDestroy(&c.mutex), 0);
}

TEST(GtbPortabilityTest, SemaphoresCount) {
    Handshake h;
    ASSERT_EQ(gpp::semaphoreCreate(&h.toWorker, 1), 0);  // one token to start with
    ASSERT_EQ(gpp::semaphoreCreate(&h.toMain, 0), 0);
    gpp::Thread t;
    ASSERT_EQ(gpp::threadCreate(&t, takeTwoGiveOne, &h), 0);
    EXPECT_EQ(gpp::semaphorePost(&h.toWorker), 0);  // the second
    EXPECT_EQ(gpp::semaphoreWait(&h.toMain), 0);
    EXPECT_EQ(h.seen, 2);
    // The worker may still be inside its post when the wait above returns, so it is joined before
    // the semaphores are destroyed.
    ASSERT_EQ(gpp::threadJoin(t), 0);
    EXPECT_EQ(gpp::semaphoreDestroy(&h.toWorker), 0);
    EXPECT_EQ(gpp::semaphoreDestroy(&h.toMain), 0);
}

// The layer's clock is the engine's monotonic clock in milliseconds (1 apart at most, from rounding).
TEST(GtbPortabilityTest, ClockTicksInMilliseconds) {
    EXPECT_EQ(gpp::TICKS_PER_SECOND, 1000);
    const int64_t before = gpp::clockTicks();
    const int64_t ms = monotonicMillis();
    const int64_t after = gpp::clockTicks();
    EXPECT_LE(before, after);
    EXPECT_LE(before, ms + 1);
    EXPECT_LE(ms, after + 1);
}

TEST(GtbPortabilityTest, PathSeparatorAndStreamLimit) {
    EXPECT_TRUE(gpp::isPathSeparator('/'));
    // The terminating null must not count as a separator either; int(c) keeps it readable in a
    // failure message.
    for (char c : {'\\', ':', ';', 'a', '\0'})
        EXPECT_FALSE(gpp::isPathSeparator(c)) << int(c);
    EXPECT_EQ(gpp::STREAM_LIMIT, 20);
}
