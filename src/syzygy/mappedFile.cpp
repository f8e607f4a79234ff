/*
 * Wraps POSIX open, fstat and mmap for callers that open a file, record its size in a MapHandle,
 * map that many bytes read-only and may then close the descriptor, since a mapping outlives it.
 */
#include "syzygy/mappedFile.hpp"

#include "util/regularFile.hpp"

#include <cerrno>
#include <cstddef>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mapped {

int openFile(const std::string& path) {
    // Only plain files count as found: a directory or FIFO of that name is no table.
    const int fd = openRegularFile(path);
    return fd < 0 ? INVALID_FILE : fd;
}

void closeFile(int fd) {
    if (fd != INVALID_FILE)
        ::close(fd);
}

bool createMapping(int fd, MapHandle& handle, std::string& why) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = "fstat() failed, error = " + std::to_string(errno);
        return false;
    }
    if (st.st_size <= 0) {
        why = "empty file";
        return false;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > static_cast<uint64_t>(SIZE_MAX)) {
        why = "file too large to map";
        return false;
    }
    handle.length = size;
    return true;
}

const uint8_t* mapView(int fd, const MapHandle& handle) {
    // mmap rejects a zero length, so that case fails here with errno set by hand for lastError().
    if (handle.length == 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(handle.length), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    return static_cast<const uint8_t*>(p);
}

// The handle must still hold the length the view was mapped with; zeroing it afterwards turns a
// second call into a no-op.
void unmapView(const uint8_t* base, MapHandle& handle) {
    if (base && handle.length)
        ::munmap(const_cast<uint8_t*>(base), static_cast<size_t>(handle.length));
    handle.length = 0;
}

int lastError() { return errno; }

}  // namespace mapped
