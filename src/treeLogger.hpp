#pragma once
// Search-tree log writer. Logging is off in every program: each search holds a
// writer, but no search event reaches it and no file is ever opened.
class TreeLoggerWriter {
public:
    bool isOpened() const { return false; }
};
