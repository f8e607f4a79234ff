#include "syzygy/mappedFile.hpp"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mapped {

int openFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return INVALID_FILE;
    // Only plain files count as found, as a directory of that name is not a table.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return INVALID_FILE;
    }
    return fd;
}

void closeFile(int fd) {
    if (fd != INVALID_FILE)
        ::close(fd);
}

bool createMapping(int fd, MapHandle& handle) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_size <= 0) {
        errno = EINVAL;
        return false;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > static_cast<uint64_t>(SIZE_MAX)) {
        errno = EFBIG;
        return false;
    }
    handle.length = size;
    return true;
}

const uint8_t* mapView(int fd, const MapHandle& handle) {
    if (handle.length == 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(handle.length), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    return static_cast<const uint8_t*>(p);
}

void unmapView(const uint8_t* base, MapHandle& handle) {
    if (base && handle.length)
        ::munmap(const_cast<uint8_t*>(base), static_cast<size_t>(handle.length));
    handle.length = 0;
}

int lastError() { return errno; }

} // namespace mapped
