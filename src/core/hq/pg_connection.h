#pragma once
// A small RAII layer over libpq: one connection, statements with text
// parameters (never user text in SQL), results read by row and column.
// Failures raise steelyard::Exception in the station's words: a connection
// that cannot be made (err_hq_unreachable) or a statement the server refused
// (err_hq_failed), each carrying the server's own reason.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace steelyard::hq {

using PgParam = std::optional<std::string>;  // nullopt: SQL NULL

// Head office's own schema: every session works in it alone.
inline constexpr const char* kHeadOfficeSchema = "steelyard";

// What every session gets: limits on waiting, so that no lock a store
// holds and no stuck statement keeps a tool or a station's timer for ever.
struct PgSession {
  int lockTimeoutSeconds = 10;
  int statementTimeoutSeconds = 600;
  // Asked once when the server wants a password and none was given (nor
  // PGPASSWORD set); empty: none.
  std::function<std::string()> askPassword;
};

class PgResult {
 public:
  explicit PgResult(pg_result* r);
  int rows() const;
  bool isNull(int row, int col) const;
  std::string text(int row, int col) const;
  long long number(int row, int col) const;  // a NULL reads as 0
  pg_result* raw() const { return r_.get(); }

 private:
  std::unique_ptr<pg_result, void (*)(pg_result*)> r_;
};

class PgConnection {
 public:
  // url: "postgresql://host:port/db" or key=value words; sslmode=verify-full
  // unless it names another. user and password, when given, replace the
  // URL's.
  explicit PgConnection(const std::string& url, const std::string& user = {},
                        const std::string& password = {}, const PgSession& session = {});

  // The SCRAM-SHA-256 verifier of a role's password, computed here: the
  // password itself never reaches the server (nor its log).
  std::string passwordVerifier(const std::string& password, const std::string& role);

  PgResult exec(std::string_view sql, const std::vector<PgParam>& params = {});
  // Sends a statement and returns at once, so that the caller works while
  // the server does; result() waits for its outcome (any other call on the
  // connection drops it).
  void send(std::string_view sql, const std::vector<PgParam>& params = {});
  PgResult result();
  // Several statements without parameters (the schema's own text).
  void execScript(const char* sql);
  // COPY ... FROM STDIN with the rows in COPY's text format.
  void copyIn(std::string_view sql, std::string_view data);

 private:
  [[noreturn]] void fail(const char* reason);
  void dropPending();
  void connect(const std::string& url, const std::string& user, const std::string& password);
  std::unique_ptr<pg_conn, void (*)(pg_conn*)> c_;
  bool pending_ = false;  // a statement sent whose outcome nobody took
};

// A transaction for the life of a scope, rolled back unless committed: a
// failure half-way never leaves the connection inside an open transaction
// that still holds its locks.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& pg, std::string_view beginSql = "begin");
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  ~PgTransaction();
  void commit();

 private:
  PgConnection& pg_;
  bool open_ = true;
};

// Escapes a text for COPY's text format (backslash, tab, line breaks).
void appendCopyText(std::string& out, std::string_view text);

}  // namespace steelyard::hq
