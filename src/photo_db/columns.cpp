/*
 * Converts single columns of the current row into the types records use, passing any failed column
 * read on unchanged. Times are parsed as RFC 3339 text and fall back to the current time, and
 * reals are narrowed to float.
 */
#include "photo_db/columns.h"

namespace velmora::photo_db {

DbResult<UtcTime> time_column(const sqlite::Statement& row, int column) {
  auto text = row.text(column);
  if (!text) return fail(std::move(text).error());
  return parse_rfc3339(*text).value_or(utc_now());
}

DbResult<std::optional<UtcTime>> optional_time_column(const sqlite::Statement& row, int column) {
  auto text = row.optional_text(column);
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::optional<UtcTime>{};
  return std::optional<UtcTime>(parse_rfc3339(**text).value_or(utc_now()));
}

DbResult<float> f32_column(const sqlite::Statement& row, int column) {
  auto value = row.real(column);
  if (!value) return fail(std::move(value).error());
  return static_cast<float>(*value);
}

}  // namespace velmora::photo_db
