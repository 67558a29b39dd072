/*
 * Writes UtcTime as RFC 3339 text and reads such text back, with the date library doing the
 * calendar formatting and validation. to_rfc3339 writes whole seconds with %FT%T and appends the
 * sub-second part from fraction_of. parse_rfc3339 checks the fields at fixed positions, then reads
 * an optional fraction and a required zone, and subtracts the offset to answer in UTC.
 */
#include "support/times.h"

#include <date/date.h>

#include <array>
#include <cstdio>

namespace velmora {
namespace {

using std::chrono::nanoseconds;

// For example, 500000000 ns divides by 1000000 and gives ".500", while 1500 ns divides by neither
// and gives ".000001500".
std::string fraction_of(nanoseconds ns) {
  const auto n = ns.count();
  if (n == 0) return {};
  std::array<char, 32> buf{};
  if (n % 1'000'000 == 0) {
    std::snprintf(buf.data(), buf.size(), ".%03lld", static_cast<long long>(n / 1'000'000));
  } else if (n % 1'000 == 0) {
    std::snprintf(buf.data(), buf.size(), ".%06lld", static_cast<long long>(n / 1'000));
  } else {
    std::snprintf(buf.data(), buf.size(), ".%09lld", static_cast<long long>(n));
  }
  return buf.data();
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

UtcTime utc_now() {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string to_rfc3339(UtcTime time, UtcSuffix suffix) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  return date::format("%FT%T", seconds) + fraction_of(time - seconds) +
         (suffix == UtcSuffix::kZulu ? "Z" : "+00:00");
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  // The fields sit at fixed offsets of YYYY-MM-DDTHH:MM:SS. digits reports a text that is too
  // short as missing, so the separator checks below never index past the end.
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month(*month), date::day(*day)};
  // A second of 60 is let through for a leap second; adding it carries into the first second of
  // the next minute.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::size_t pos = 19;
  nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // Each digit is worth a tenth of the one before, starting at 100000000 ns. Digits past the
    // ninth have a scale of 0 and add nothing; e.g. ".5" gives 500000000 ns.
    long long scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // The zone is required, so a text that ends here is rejected.
  if (pos >= text.size()) return std::nullopt;

  std::chrono::minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    // "+05:30" gives 5 h 30 min, and a leading "-" negates the whole offset.
    const auto off_h = digits(text, pos + 1, 2), off_m = digits(text, pos + 4, 2);
    if (!off_h || !off_m || pos + 3 >= text.size() || text[pos + 3] != ':' || *off_h > 23 || *off_m > 59) {
      return std::nullopt;
    }
    offset = std::chrono::hours(*off_h) + std::chrono::minutes(*off_m);
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const auto local = date::sys_days(ymd) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                     std::chrono::seconds(*second) + fraction;
  // Local time minus the offset is UTC: 10:00+02:00 becomes 08:00Z.
  return UtcTime(local - offset);
}

}  // namespace velmora
