#pragma once
// Read-only whole-file mappings for the tablebase reader, over POSIX open/fstat/mmap.
// The reader keeps the three steps of file mapping on Windows: open a file handle, create
// a mapping of the file's size, map a view of it. Here the file handle is a descriptor,
// the mapping handle is the size that munmap needs later, and the view is the mmap'ed
// base. Errors are errno.
// Called only while a table is registered or loaded (under the prober's mutex).
#include <cstdint>
#include <string>

namespace mapped {

constexpr int INVALID_FILE = -1;

// The mapping "handle": what unmapping needs to know. Zero when nothing is mapped.
struct MapHandle {
    uint64_t length = 0;
};

// Opens an existing regular file for reading; INVALID_FILE on failure.
int openFile(const std::string& path);
void closeFile(int fd);

// Creates the mapping of the whole file: false when its size cannot be read (fstat),
// is zero or does not fit the address space, with why saying which.
bool createMapping(int fd, MapHandle& handle, std::string& why);

// Maps the whole file read-only with mmap; nullptr on failure, with errno in lastError().
const uint8_t* mapView(int fd, const MapHandle& handle);

// Releases a view made by mapView and clears the handle.
void unmapView(const uint8_t* base, MapHandle& handle);

int lastError();

}  // namespace mapped
