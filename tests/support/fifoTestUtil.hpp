#pragma once
// A FIFO that carries a file's name, for tests that the engine never waits on one.
// A reader that opens it the plain way blocks until a writer comes; a watchdog
// plays that writer after a few seconds, so a faulty reader fails the test
// instead of hanging it, and released() tells whether it had to.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fifotest {

class NamedFifo {
public:
    explicit NamedFifo(std::string path0, std::chrono::milliseconds patience = std::chrono::seconds(3))
        : path(std::move(path0)) {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path);
        watchdog = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(mutex);
            const auto end = std::chrono::steady_clock::now() + patience;
            while (!done) {
                if (cv.wait_until(lock, end) == std::cv_status::timeout && !done) {
                    // Succeeds only when a reader is waiting in its open.
                    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        wasReleased = true;
                        ::close(fd);
                    }
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    lock.lock();
                }
            }
        });
    }
    ~NamedFifo() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        ::unlink(path.c_str());
    }
    NamedFifo(const NamedFifo&) = delete;
    NamedFifo& operator=(const NamedFifo&) = delete;

    // Some reader blocked in opening the FIFO and had to be let go.
    bool released() const { return wasReleased; }

private:
    const std::string path;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> wasReleased{false};
    std::thread watchdog;
};

}  // namespace fifotest
