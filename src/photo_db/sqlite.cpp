/*
 * Wraps the SQLite C API for the photo database. prepare_library configures and initialises the
 * shared library once per process before Connection::open makes a handle. Connection::prepare
 * compiles one statement and binds its Values; Statement::step advances it, and the typed readers
 * check each column's storage type before converting it. Transaction holds BEGIN IMMEDIATE and
 * rolls back in its destructor unless commit succeeded. Every error text comes from the
 * connection's latest SQLite message, so it has to be read straight after the call that failed.
 */
#include "photo_db/sqlite.h"

#include <limits>
#include <mutex>

#include "support/text.h"

namespace velmora::photo_db::sqlite {
namespace {

// Reads the connection's most recent message, so a later call on the same handle would replace the
// text being reported.
PhotoDbError error_of(sqlite3* db) {
  return PhotoDbError::database(sqlite3_errmsg(db));
}

// Names SQLite's storage classes for the type-error message; any other code, SQLITE_NULL included,
// reads as "Null".
std::string_view storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// The library is shared by every connection of the process: it is set to multi-thread mode once,
// before it is first initialised. A library built for single-thread use cannot serve the commands'
// threads at all.
DbStatus prepare_library() {
  // A function-local static runs the lambda once, even when several threads open connections at
  // the same time; every later call sees the same result code.
  static const int initialised = [] {
    // With a single-thread build nothing is configured or initialised; the check below then
    // replaces the bare misuse code with a readable message.
    if (sqlite3_threadsafe() == 0) return SQLITE_MISUSE;
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);  // refused when already initialised; that is fine
    return sqlite3_initialize();
  }();
  if (sqlite3_threadsafe() == 0) {
    return fail(PhotoDbError::database("the SQLite library is configured for single-thread use"));
  }
  if (initialised != SQLITE_OK) return fail(PhotoDbError::database(sqlite3_errstr(initialised)));
  return {};
}

// SQLite numbers parameters from 1, so the index is raised before each bind: {a, b} binds a to 1
// and b to 2.
DbStatus bind_all(sqlite3* db, sqlite3_stmt* statement, std::initializer_list<Value> parameters) {
  int index = 0;
  for (const auto& parameter : parameters) {
    ++index;
    const int rc = std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return sqlite3_bind_null(statement, index);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return sqlite3_bind_int64(statement, index, value);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(statement, index, value);
          } else {
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the viewed string
            // only has to live through this call.
            return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
          }
        },
        parameter);
    // The first bind that fails stops the loop, and the later parameters stay unbound.
    if (rc != SQLITE_OK) return fail(error_of(db));
  }
  return {};
}

}  // namespace

// Any code other than a row or the end, such as BUSY once the time-out runs out, becomes an error
// carrying the connection's message.
DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error());
}

PhotoDbError Statement::error() const {
  return error_of(db_);
}

// sqlite3_column_name can return null, and an empty name is used then.
PhotoDbError Statement::type_error(int column) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  return PhotoDbError::database(
      "Invalid column type " + std::string(storage_type_name(sqlite3_column_type(statement_.get(), column))) +
      " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

// Only TEXT is accepted; an INTEGER or REAL column is not converted to a string.
DbResult<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_TEXT) return fail(type_error(column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  // The byte count is taken after sqlite3_column_text so that it measures the text that call
  // returned.
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
  return lossy_utf8({bytes, size});
}

DbResult<std::optional<std::string>> Statement::optional_text(int column) const {
  // A NULL column gives an empty optional, and any other non-text type still fails through text.
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::optional<std::string>{};
  auto value = text(column);
  if (!value) return fail(std::move(value).error());
  return std::optional<std::string>(std::move(*value));
}

// For int32, a stored 3000000000 is greater than the int32 maximum, so it fails with a message
// that gives the column index and the value.
DbResult<std::int64_t> Statement::checked_integer(int column, std::int64_t min, std::int64_t max) const {
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_INTEGER) return fail(type_error(column));
  const std::int64_t value = sqlite3_column_int64(statement_.get(), column);
  if (value < min || value > max) {
    return fail(PhotoDbError::database("Integral value out of range at index " + std::to_string(column) +
                                       ": " + std::to_string(value)));
  }
  return value;
}

DbResult<std::int64_t> Statement::int64(int column) const {
  return checked_integer(column, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
}

DbResult<std::int32_t> Statement::int32(int column) const {
  auto value = checked_integer(column, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
  if (!value) return fail(std::move(value).error());
  return static_cast<std::int32_t>(*value);
}

DbResult<std::optional<std::int32_t>> Statement::optional_int32(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::optional<std::int32_t>{};
  auto value = int32(column);
  if (!value) return fail(std::move(value).error());
  return std::optional<std::int32_t>(*value);
}

DbResult<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(statement_.get(), column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(statement_.get(), column);
  // A whole number stored as an INTEGER is read as well, so 4 becomes 4.0.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(statement_.get(), column));
  return fail(type_error(column));
}

DbResult<bool> Statement::boolean(int column) const {
  // Only INTEGER counts; a TEXT value '1' is a type error.
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_INTEGER) return fail(type_error(column));
  return sqlite3_column_int64(statement_.get(), column) != 0;
}

DbResult<Connection> Connection::open(const std::filesystem::path& file) {
  if (auto ready = prepare_library(); !ready) return fail(std::move(ready).error());
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      nullptr);
  // The handle is wrapped before rc is checked, because a failed open can still return a handle
  // that must be closed.
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    // The extended code is masked down to its primary code, and only a CANTOPEN failure gets the
    // path added.
    if ((rc & 0xff) == SQLITE_CANTOPEN) message += ": " + path_text(file);
    return fail(PhotoDbError::database(std::move(message)));
  }
  // SQLite falls back to reading when the file cannot be opened for writing (its mode, an immutable
  // flag, a read-only medium); such a library would only fail at its first import.
  if (sqlite3_db_readonly(raw, "main") == 1)
    return fail(PhotoDbError::database("attempt to write a readonly database: " + path_text(file)));
  sqlite3_extended_result_codes(raw, 1);
  // Waits up to 5000 ms for another connection's lock before a statement fails with BUSY.
  sqlite3_busy_timeout(raw, 5000);
  return connection;
}

DbResult<Statement> Connection::prepare(std::string_view sql, std::initializer_list<Value> parameters) {
  sqlite3_stmt* raw = nullptr;
  // Only the first statement in sql is compiled; with a null tail pointer, any text after it is
  // ignored.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    return fail(error_of(db_.get()));
  }
  // The statement is wrapped before binding, so a bind failure still finalises it.
  Statement statement(db_.get(), raw);
  if (auto bound = bind_all(db_.get(), raw, parameters); !bound) return fail(std::move(bound).error());
  return statement;
}

DbStatus Connection::execute(std::string_view sql, std::initializer_list<Value> parameters) {
  auto statement = prepare(sql, parameters);
  if (!statement) return fail(std::move(statement).error());
  // Every row is stepped over and discarded until DONE or the first error.
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return {};
  }
}

DbResult<Statement> Connection::query_row(std::string_view sql, std::initializer_list<Value> parameters) {
  auto statement = prepare(sql, parameters);
  if (!statement) return statement;
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  // Callers can tell "no row" from other failures by comparing the message with kNoRows.
  if (!*row) return fail(PhotoDbError::database(std::string(kNoRows)));
  return statement;
}

DbResult<Transaction> Transaction::begin(Connection& connection) {
  // IMMEDIATE takes the write lock at the start, so the busy time-out is spent here and not on a
  // write in the middle of the transaction.
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return fail(std::move(begun).error());
  return Transaction(connection);
}

Transaction::~Transaction() {
  // Null after a successful commit or a move, and then there is nothing to roll back.
  if (!connection_) return;
  // A failed statement may already have ended the transaction; a refused rollback says only that.
  try {
    (void)connection_->execute("ROLLBACK");
  } catch (...) {  // out of memory for an error text: nothing more can be done here
  }
}

DbStatus Transaction::commit() {
  auto committed = connection_->execute("COMMIT");
  // A failed COMMIT keeps the pointer, so the destructor still issues ROLLBACK.
  if (committed) connection_ = nullptr;  // else the destructor rolls back
  return committed;
}

}  // namespace velmora::photo_db::sqlite
