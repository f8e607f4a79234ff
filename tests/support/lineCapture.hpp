#pragma once
// An output stream for engine tests that two threads may write at once: every
// write is taken under a mutex, and the text is kept for the test to read and
// wait on line by line.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

class LineCaptureBuf : public std::streambuf {
public:
    // Complete lines so far.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    // Waits until some line after the first `from` satisfies pred; its index or -1
    // after the time-out (a guard against a hang, not a timing check).
    int waitFor(const std::function<bool(const std::string&)>& pred, size_t from = 0,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex);
        int found = -1;
        cv.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < done.size(); i++)
                if (pred(done[i])) {
                    found = int(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    int waitForPrefix(const std::string& prefix, size_t from = 0) {
        return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, from);
    }
    size_t lineCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return done.size();
    }
    // Lines written in several pieces: any line written by more than one write call.
    int splitLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return split;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex);
        continued = !current.empty();
        for (std::streamsize i = 0; i < n; i++)
            put(s[i]);
        cv.notify_all();
        return n;
    }
    int_type overflow(int_type c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex);
        continued = !current.empty();
        put(char(c));
        cv.notify_all();
        return c;
    }

private:
    void put(char c) {
        if (c == '\n') {
            done.push_back(current);
            current.clear();
            if (continued)
                split++;
            continued = false;
        } else {
            current += c;
        }
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> done;
    std::string current;
    bool continued = false;  // the current line began in an earlier write
    int split = 0;
};

class LineCapture : public std::ostream {
public:
    LineCapture() : std::ostream(&buf) {}
    LineCaptureBuf buf;
};
