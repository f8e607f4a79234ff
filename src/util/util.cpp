/*
 * Holds stateless helpers for text, numbers and machine facts. The two parseNumber overloads share
 * one template, which leaves range checking to the stream.
 */
#include "util/util.hpp"

#include <cctype>
#include <sstream>
#include <unistd.h>

int integerLog2(uint32_t x) {
    static constexpr int table[32] = {0, 9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                      8, 12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
    // Copies the highest set bit into every lower one, so 5 becomes 7 and just 32 values, besides
    // 0, remain.
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    // The product's top five bits pick the entry: 7 gives index 6, which holds 2. Zero lands on
    // index 0.
    return table[static_cast<uint32_t>(x * 0x07C4ACDDu) >> 27];
}

void splitWords(const std::string& s, std::vector<std::string>& out) {
    std::istringstream is(s);
    std::string w;
    while (is >> w)
        out.push_back(w);
}

std::string trimSpaces(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        b++;
    // Stopping at b makes an all-blank string come out empty.
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

namespace {
template <typename T>
bool parseNumberT(const std::string& s, T& value) {
    std::istringstream is(s);
    // Extraction may overwrite its target even when it fails, so a local takes the result first.
    T v;
    if (!(is >> v))
        return false;
    value = v;
    return true;
}
}  // namespace

bool parseNumber(const std::string& s, int& value) { return parseNumberT(s, value); }
bool parseNumber(const std::string& s, int64_t& value) { return parseNumberT(s, value); }

std::string toLowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the unsigned casts below would turn into a huge size.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}
