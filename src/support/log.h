// The native side's one log: progress lines on standard output, warnings and failures on standard
// error. Each call writes one whole line (its line break added) in a single write, from any
// thread: lines never mix, and a line written just before a crash is not lost in a buffer. Whatever
// text a line carries, it stays one line: its control characters are written as their codes, as
// `escaped` gives them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora::log {

void out(std::string_view line) noexcept;
void err(std::string_view line) noexcept;
// A line of several pieces, written as one without building it first: for a caller that must
// not allocate (a failure report while memory runs out).
void err(std::initializer_list<std::string_view> pieces) noexcept;

// Text from outside the program (a sender's file name, a dropped path, an address the page asked
// for) as it may appear in a line: control characters (C0, DEL and C1, so also line breaks and
// NUL) written as \xNN or \u00NN, so that no text can end a line and forge one of its own.
std::string escaped(std::string_view text);

}  // namespace velmora::log
