// Reading the columns of a row into a record's fields, with the rules the records share.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "photo_db/sqlite.h"
#include "support/times.h"

namespace velmora::photo_db {

// Stores each column read into its field and keeps the first failure; later reads are skipped.
class RowReader {
 public:
  template <class T>
  RowReader& operator()(DbResult<T> value, T& target) {
    if (error_) return *this;
    if (!value) {
      error_ = std::move(value).error();
    } else {
      target = std::move(*value);
    }
    return *this;
  }

  DbStatus status() && {
    if (error_) return fail(std::move(*error_));
    return {};
  }

 private:
  std::optional<PhotoDbError> error_;
};

// Maps every row of `rows` by `map` (a DbResult<T> from the statement on its row); the first
// failure, of a step or of a row, ends the walk.
template <class T, class Map>
DbResult<std::vector<T>> collect_rows(sqlite::Statement& rows, Map map) {
  std::vector<T> items;
  for (;;) {
    auto has_row = rows.step();
    if (!has_row) return fail(std::move(has_row).error());
    if (!*has_row) return items;
    DbResult<T> item = map(std::as_const(rows));
    if (!item) return fail(std::move(item).error());
    items.push_back(std::move(*item));
  }
}

// A time column: a text that is not RFC 3339 (such as SQLite's CURRENT_TIMESTAMP form) reads as now.
DbResult<UtcTime> time_column(const sqlite::Statement& row, int column);
// NULL reads as no time; any text as in time_column.
DbResult<std::optional<UtcTime>> optional_time_column(const sqlite::Statement& row, int column);
// A REAL or INTEGER length narrowed to a 32-bit float.
DbResult<float> f32_column(const sqlite::Statement& row, int column);

}  // namespace velmora::photo_db
