#pragma once
// The one writer of the engine's output. Every line the engine writes to standard output
// (or to the stream a caller puts in its place) goes through here: whole, in one write
// under one mutex, and flushed at once, so that lines from different threads never mix.
// The mutex is held only for the write itself; nothing else is locked under it.
#include <iosfwd>
#include <string_view>

class Output {
public:
    // text and a line feed.
    static void writeLine(std::ostream& os, std::string_view text);
    // Several lines at once: each line of text (cut at its line feeds) ends with one line
    // feed, a last line without one gets it; empty text writes nothing.
    static void writeLines(std::ostream& os, std::string_view text);
    // Text as it stands, flushed: whole lines, maybe ending in a prompt without a line end
    // (the console game's move prompt, the log browser's command prompt).
    static void writeText(std::ostream& os, std::string_view text);

    // A message or dump that is no answer of the protocol, one or more lines. When os is
    // standard output and that speaks UCI, every line is written as "info string " and the
    // line, which a chess interface shows as a message; otherwise the lines as they are.
    static void diagnostic(std::ostream& os, std::string_view text);
    static void diagnostic(std::string_view text);  // to standard output

    // Whether standard output speaks UCI; set when the UCI loop starts on it.
    static void setUciMode(bool on);
    static bool uciMode();
};
