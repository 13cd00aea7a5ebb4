#pragma once
// One open handle on the local database, for one thread at a time. Each
// writing thread (each job) owns its own connection; the windows share one on
// the main thread. Connections are opened without SQLite's own mutex because
// they are never used by two threads at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace steelyard::store {

class Connection {
 public:
  // Milliseconds a writer waits for another writer's lock before failing.
  // A transaction's start waits again while the other writer works (its
  // write-ahead log changed during the wait), up to kLongestBusyWait, so a
  // short edit waits for an import rather than fail (TransactionGuard).
  static constexpr int kBusyTimeoutMs = 8000;
  static constexpr std::chrono::minutes kLongestBusyWait{10};

  Connection();  // closed
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens an existing database file: WAL journal, busy timeout, foreign
  // keys on. A failure of the file itself raises in the
  // station's words (database_errors.h). Prefer Database::openConnection,
  // which also registers the handle.
  static Connection open(const std::filesystem::path& file);

  // The busy timeout (kBusyTimeoutMs by default).
  void setBusyTimeout(std::chrono::milliseconds wait);

  bool isOpen() const;
  const std::filesystem::path& path() const;

  // The handle; raises err_store_connection_closed when closed.
  SQLite::Database& db();

  // A prepared statement kept for reuse on this connection, reset and with
  // its bindings cleared. Finish with one use of a text before starting the
  // next use of the same text (the statement object is shared).
  SQLite::Statement& statement(const std::string& sql);

  // Runs statement text without parameters (fixed SQL only, never user text).
  void exec(const std::string& sql);

  // True while a transaction is open on this connection.
  bool inTransaction();

  // Finalizes the kept statements and closes the handle; later use raises.
  void close();

 private:
  friend class Database;
  struct State;
  // For the registry, which sees only the shared state of each connection.
  static void closeState(State& state);
  static bool stateIsOpen(const State& state);
  std::shared_ptr<State> state_;
};

// Deletes the rows of `table` whose `column` is `value` (names from the
// program, never user text); true when a row went.
bool deleteWhere(Connection& c, std::string_view table, std::string_view column, std::int64_t value);

}  // namespace steelyard::store
