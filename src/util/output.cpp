/*
 * Builds the complete text of a message first and takes the mutex only for the write, so
 * formatting holds up no other thread. The public writers differ in how they shape the text, and
 * writeWhole does the locking, writing and flushing for them. An atomic flag, shared by the
 * threads, helps decide whether diagnostics get a prefix.
 */
#include "util/output.hpp"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex writeMutex;
std::atomic<bool> uciOutput{false};

void writeWhole(std::ostream& os, const std::string& text) {
    std::lock_guard<std::mutex> lock(writeMutex);
    os.write(text.data(), std::streamsize(text.size()));
    os.flush();
}

// The lines of text, each ended by a line feed and preceded by prefix.
std::string joinLines(std::string_view text, std::string_view prefix) {
    std::string out;
    out.reserve(text.size() + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        out.append(prefix);
        out.append(text.substr(start, end - start));
        out += '\n';
        // Steps over the line feed: "a\n" leaves start at 2, the size, so no extra empty line
        // follows.
        start = end + 1;
    }
    return out;
}

}  // namespace

void Output::writeLine(std::ostream& os, std::string_view text) {
    std::string line(text);
    line += '\n';
    writeWhole(os, line);
}

void Output::writeLines(std::ostream& os, std::string_view text) {
    if (!text.empty())
        writeWhole(os, joinLines(text, ""));
}

void Output::writeText(std::ostream& os, std::string_view text) {
    if (!text.empty())
        writeWhole(os, std::string(text));
}

void Output::diagnostic(std::ostream& os, std::string_view text) {
    // Compares stream addresses, so another stream gets plain lines even in UCI mode.
    const bool asInfo = &os == &std::cout && uciMode();
    if (!text.empty())
        writeWhole(os, joinLines(text, asInfo ? "info string " : ""));
}

void Output::diagnostic(std::string_view text) { diagnostic(std::cout, text); }

void Output::setUciMode(bool on) { uciOutput.store(on, std::memory_order_relaxed); }

bool Output::uciMode() { return uciOutput.load(std::memory_order_relaxed); }
