#pragma once
// Small string and integer helpers.
#include <cstdint>
#include <string>
#include <vector>

// Floor of log2(x); 0 for x = 0 and x = 1.
int integerLog2(uint32_t x);

// Appends the whitespace-separated words of s to out (out is not cleared).
void splitWords(const std::string& s, std::vector<std::string>& out);

// s without leading and trailing whitespace.
std::string trimSpaces(const std::string& s);

// Reads a decimal number as formatted stream input: leading blanks, optional sign,
// digits; stops at the first other character. True when a digit was read and the
// value fits; `value` is written only then.
bool parseNumber(const std::string& s, int& value);
bool parseNumber(const std::string& s, int64_t& value);

// Lower-cases a string byte by byte (unsigned-char safe).
std::string toLowerCase(std::string s);

// The machine's physical memory in bytes; 0 when it cannot be read.
uint64_t physicalMemoryBytes();
