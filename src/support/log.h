// The native side's one log: progress lines on standard output, warnings and failures on standard
// error. Each call writes one whole line (its line break added) in a single write, from any
// thread: lines never mix, and a line written just before a crash is not lost in a buffer.
#pragma once

#include <initializer_list>
#include <string_view>

namespace velmora::log {

void out(std::string_view line) noexcept;
void err(std::string_view line) noexcept;
// A line of several pieces, written as one without building it first: for a caller that must
// not allocate (a failure report while memory runs out).
void err(std::initializer_list<std::string_view> pieces) noexcept;

}  // namespace velmora::log
