// A small RAII layer over the SQLite C API for the photo database: one connection, prepared
// statements with positional "?" parameters and typed column reads. Every failure carries SQLite's
// own message as a database error.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "photo_db/photo_db_error.h"

namespace velmora::photo_db::sqlite {

// A value bound to one "?" parameter: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

// The cause text of a single-row query that finds no row.
inline constexpr std::string_view kNoRows = "Query returned no rows";

class Statement {
 public:
  // Steps once: true when a row is ready to be read, false when the statement is done.
  DbResult<bool> step();

  // Typed reads of the current row. A stored value of another type is an error that names the
  // stored type, the column's index and its name.
  DbResult<std::string> text(int column) const;
  DbResult<std::optional<std::string>> optional_text(int column) const;
  DbResult<std::int64_t> int64(int column) const;
  DbResult<std::int32_t> int32(int column) const;
  DbResult<std::optional<std::int32_t>> optional_int32(int column) const;
  // A REAL, or an INTEGER taken as a real number.
  DbResult<double> real(int column) const;
  // An INTEGER; non-zero is true.
  DbResult<bool> boolean(int column) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  PhotoDbError error() const;
  PhotoDbError type_error(int column) const;
  DbResult<std::int64_t> checked_integer(int column, std::int64_t min, std::int64_t max) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Connection {
 public:
  // Opens (creating it if need be) the database file read-write, with URI names allowed, without
  // SQLite's connection mutex (the caller serialises all use), with extended result codes and a
  // busy time-out of 5 s. A file that can only be read is refused.
  static DbResult<Connection> open(const std::filesystem::path& file);

  // Prepares one statement and binds `parameters` to its "?" in order.
  DbResult<Statement> prepare(std::string_view sql, std::initializer_list<Value> parameters = {});
  // Prepares, binds and steps one statement to its end, ignoring any rows.
  DbStatus execute(std::string_view sql, std::initializer_list<Value> parameters = {});
  // Prepares, binds and steps once: the statement positioned on its first row, or kNoRows.
  DbResult<Statement> query_row(std::string_view sql, std::initializer_list<Value> parameters = {});

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

// Runs the statements between begin() and commit() as one unit: a transaction that is not
// committed is rolled back when it goes.
class Transaction {
 public:
  static DbResult<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  DbStatus commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace velmora::photo_db::sqlite
