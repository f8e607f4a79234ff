#pragma once
// Opening files named by the user (tablebase directories) for reading, when they
// are regular files only. A FIFO, device or directory that carries a table's name
// is refused at once: a plain open of a FIFO waits for a writer for ever.
#include <cstdio>
#include <string>

// A read-only descriptor (close-on-exec) of the regular file path; -1 on failure,
// with errno telling why (EINVAL for a file that is not regular).
int openRegularFile(const std::string& path);

// The same as a binary stdio stream; nullptr on failure.
std::FILE* openRegularFileStream(const std::string& path);
