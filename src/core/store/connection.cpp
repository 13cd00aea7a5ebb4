#include "core/store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <unordered_map>

#include "core/i18n/error.h"

namespace steelyard::store {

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
  Connection c;
  c.state_ = std::make_shared<State>();
  c.state_->path = file;
  // No OPEN_CREATE: a missing file is an error here; only the template
  // writer creates the database.
  c.state_->db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX,
                                                    kBusyTimeoutMs);
  c.state_->db->exec("PRAGMA journal_mode = WAL");
  c.state_->db->exec("PRAGMA foreign_keys = ON");
  return c;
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
    slot->reset();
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

}  // namespace steelyard::store
