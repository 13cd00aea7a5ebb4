#include "core/store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <unistd.h>

#include <unordered_map>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/store/database_errors.h"

namespace steelyard::store {

namespace {

// "file:" URI of a path, every byte outside the unreserved set and "/"
// percent-encoded.
std::string fileUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const unsigned char c : std::filesystem::absolute(file).string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    uri += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return uri;
}

// A database in a folder this process cannot write (a read-only copy,
// another user's station) with no write-ahead log beside it: SQLite cannot
// create the WAL side files there, so such a file is read as immutable.
bool readOnlyFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::error_code ec;
  return ::access(folder.c_str(), W_OK) != 0 && !std::filesystem::exists(file.string() + "-wal", ec);
}

}  // namespace

struct Connection::State {
  std::filesystem::path path;
  // Declared before db so that statements are finalized before the handle.
  std::unique_ptr<SQLite::Database> db;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements;

  void close() {
    statements.clear();
    db.reset();
  }
  ~State() { close(); }
};

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() {
  if (state_) state_->close();
}

Connection Connection::open(const std::filesystem::path& file) {
  return inStationWords(file, [&] {
    Connection c;
    c.state_ = std::make_shared<State>();
    c.state_->path = file;
    // No OPEN_CREATE: a missing file is an error here; only the template
    // writer creates the database.
    if (readOnlyFolder(file)) {
      c.state_->db = std::make_unique<SQLite::Database>(
          fileUri(file) + "?immutable=1", SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
          kBusyTimeoutMs);
    } else {
      c.state_->db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                                        kBusyTimeoutMs);
      c.state_->db->exec("PRAGMA journal_mode = WAL");
    }
    c.state_->db->exec("PRAGMA foreign_keys = ON");
    return c;
  });
}

void Connection::setBusyTimeout(std::chrono::milliseconds wait) {
  db().setBusyTimeout(static_cast<int>(wait.count()));
}

bool Connection::isOpen() const { return state_ && state_->db; }

const std::filesystem::path& Connection::path() const {
  static const std::filesystem::path none;
  return state_ ? state_->path : none;
}

SQLite::Database& Connection::db() {
  if (!isOpen()) throw Exception::fromCatalog(mainconsts::Id::err_store_connection_closed);
  return *state_->db;
}

SQLite::Statement& Connection::statement(const std::string& sql) {
  auto& handle = db();
  auto& slot = state_->statements[sql];
  if (!slot) {
    slot = std::make_unique<SQLite::Statement>(handle, sql);
  } else {
    // tryReset: reset() would raise the last run's error again when that
    // run failed (a refused row), failing the next, innocent use.
    slot->tryReset();
    slot->clearBindings();
  }
  return *slot;
}

void Connection::exec(const std::string& sql) { db().exec(sql); }

bool Connection::inTransaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }

void Connection::closeState(State& state) { state.close(); }
bool Connection::stateIsOpen(const State& state) { return state.db != nullptr; }

void Connection::close() {
  if (state_) state_->close();
}

bool deleteWhere(Connection& c, std::string_view table, std::string_view column, std::int64_t value) {
  auto& del = c.statement("delete from " + std::string(table) + " where " + std::string(column) + " = ?");
  del.bind(1, value);
  const bool deleted = del.exec() > 0;
  del.reset();
  return deleted;
}

}  // namespace steelyard::store
