// UTC times and their RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();

enum class UtcSuffix {
  kZulu,           // "…Z": the form of JSON answers
  kNumericOffset,  // "…+00:00": the form stored in the database
};

// "2025-03-01T09:15:02.500Z": the fraction has 0, 3, 6 or 9 digits, the fewest that show the
// nanoseconds exactly.
std::string to_rfc3339(UtcTime time, UtcSuffix suffix = UtcSuffix::kZulu);

// Reads any RFC 3339 date-time ("T", "t" or a blank between date and time; "Z", "z" or a numeric
// offset) and answers it in UTC; nothing for any other text.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace velmora
