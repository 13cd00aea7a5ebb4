/*
 * Runs the import query over ODBC and fetches every row into memory before the first record is
 * read. open allocates the environment, connection and statement handles, connects read-only and
 * executes the settings' SQL. It then stores the column names and each cell as UTF-8 text, or
 * nullopt for NULL. ImportRecordCount triggers open on its first call; AcceptRecord then selects a
 * row and GetValue finds a column by a case-insensitive name. The handles stay in handles_ until
 * the importer is destroyed.
 */
#include "core/exchange/odbc_source.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>

#include "core/i18n/codepage.h"
#include "core/i18n/error.h"

namespace steelyard::exchange {

using mainconsts::Id;

namespace {

// A connection-string value: as it is when plain, else "{value}" with each
// "}" doubled, so that no value can add a keyword of its own.
std::string braced(std::string_view value) {
  // For example, "a;b" becomes "{a;b}" and "x}y" becomes "{x}}y}"; a value with a leading or
  // trailing blank is braced too.
  if (value.find_first_of(";{}=") == std::string_view::npos && !value.starts_with(' ') &&
      !value.ends_with(' '))
    return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The diagnostics of a failed call as one text.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[6];
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Diagnostic records are numbered from 1; the loop stops at the first number SQLGetDiagRec does
  // not return.
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length)); ++i) {
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

// Driver texts are UTF-8 on Linux; a text that is not is taken as the system code page.
std::string asUtf8(std::string bytes) {
  // Converting UTF-8 to UTF-8 serves as a check: when it raises, the bytes are converted from the
  // system code page instead.
  try {
    i18n::convert(bytes, "UTF-8", "UTF-8");
    return bytes;
  } catch (const Exception&) {
    return i18n::fromSystem(bytes);
  }
}

}  // namespace

struct TImportPLUFromDBM::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false;

  // Handles are released in the reverse order of allocation; connected limits SQLDisconnect to a
  // connection that was actually made.
  ~Handles() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle) const {
    throw Exception::fromCatalog(Id::err_import_dbm_error, asUtf8(diagnostics(type, handle)));
  }
};

TImportPLUFromDBM::TImportPLUFromDBM(const store::TImportConfig& config)
    : config_(config), connection_(connectionString(config)) {}

TImportPLUFromDBM::~TImportPLUFromDBM() = default;

std::string TImportPLUFromDBM::connectionString(const store::TImportConfig& config) {
  if (config.DBMIndex == 1) {
    const std::string dsn = config.Param("ODBCDSN");
    if (dsn.empty()) throw Exception::fromCatalog(Id::err_import_no_odbc_dsn);
    return "DSN=" + braced(dsn) + ";";
  }
  return "DRIVER={FreeTDS};SERVER=" + braced(config.Param("MSSQLServerADDR")) +
         ";DATABASE=" + braced(config.Param("MSSQLServerDBNAME")) +
         ";UID=" + braced(config.Param("MSSQLServerUSER")) +
         ";PWD=" + braced(config.Param(store::TImportConfig::kPasswordKey)) + ";ClientCharset=UTF-8;";
}

void TImportPLUFromDBM::open() {
  // The handles live in a local owner until the fetch completes, so a raise at any step below
  // frees whatever was allocated; handles_ and fetched_ are set only at the end.
  auto h = std::make_unique<Handles>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env)))
    throw Exception::fromCatalog(Id::err_import_dbm_error, "SQLAllocHandle");
  // ODBC requires the version attribute on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) h->fail(SQL_HANDLE_ENV, h->env);
  // A copy, because the driver calls take a non-const SQLCHAR pointer.
  std::string text = connection_;
  if (!SQL_SUCCEEDED(SQLDriverConnect(h->dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                      static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT)))
    h->fail(SQL_HANDLE_DBC, h->dbc);
  h->connected = true;
  // Read only: the import never writes to the external database.
  SQLSetConnectAttr(h->dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt))) h->fail(SQL_HANDLE_DBC, h->dbc);
  std::string sql = config_.SQL;
  if (!SQL_SUCCEEDED(SQLExecDirect(h->stmt, reinterpret_cast<SQLCHAR*>(sql.data()),
                                   static_cast<SQLINTEGER>(sql.size()))))
    h->fail(SQL_HANDLE_STMT, h->stmt);

  SQLSMALLINT columnCount = 0;
  SQLNumResultCols(h->stmt, &columnCount);
  for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(
            SQLDescribeCol(h->stmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)))
      h->fail(SQL_HANDLE_STMT, h->stmt);
    // A name longer than the 256-byte buffer arrives cut short by the driver.
    columns_.emplace_back(reinterpret_cast<const char*>(name));
  }
  std::string value;
  char buffer[4096];
  while (true) {
    const SQLRETURN r = SQLFetch(h->stmt);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) h->fail(SQL_HANDLE_STMT, h->stmt);
    for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
      // Long values arrive in pieces; each piece but the last fills the buffer.
      value.clear();
      bool isNull = false;
      while (true) {
        SQLLEN indicator = 0;
        const SQLRETURN g = SQLGetData(h->stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) h->fail(SQL_HANDLE_STMT, h->stmt);
        if (indicator == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        // SQL_C_CHAR pieces end in a null, so a full piece carries sizeof buffer - 1 bytes. For a
        // 5000-byte value, the first call returns SQL_SUCCESS_WITH_INFO with indicator 5000 and
        // appends 4095 bytes. The second returns SQL_SUCCESS with indicator 905 and appends 905
        // bytes.
        const bool more = g == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer));
        value.append(buffer, more ? sizeof buffer - 1 : static_cast<std::size_t>(indicator));
        if (!more) break;
      }
      // Cells are stored row after row: row r, column c (counted from 1) sits at r * columnCount +
      // c - 1.
      values_.push_back(isNull ? std::nullopt : std::optional<std::string>(asUtf8(value)));
    }
  }
  handles_ = std::move(h);
  fetched_ = true;
}

std::size_t TImportPLUFromDBM::ImportRecordCount() {
  if (!fetched_) open();
  // With no columns there are no rows to count; otherwise the cell count divides evenly by the
  // column count.
  return columns_.empty() ? 0 : values_.size() / columns_.size();
}

// Every row is accepted; the index only selects the row that GetValue and describeError use.
bool TImportPLUFromDBM::AcceptRecord(std::size_t index) {
  current_ = index;
  return true;
}

bool TImportPLUFromDBM::GetValue(const store::TImportItem& item, std::string& value) {
  auto found = columnOf_.find(&item);
  // The column is looked up once per item, keyed by the item's address; a name the result does not
  // have raises err_import_column_unknown on that first lookup.
  if (found == columnOf_.end()) {
    std::size_t c = 0;
    while (c < columns_.size() && !sameName(columns_[c], item.sourFieldName)) ++c;
    if (c == columns_.size()) throw Exception::fromCatalog(Id::err_import_column_unknown, item.sourFieldName);
    found = columnOf_.emplace(&item, c).first;
  }
  const auto& cell = values_[current_ * columns_.size() + found->second];
  value = cell ? *cell : std::string();  // NULL reads as empty text
  return true;
}

std::string TImportPLUFromDBM::describeError(std::string_view reason) const {
  // current_ + 1 numbers the rows from 1 in the message.
  return Exception::formatCatalog(Id::err_import_row, static_cast<int>(current_ + 1), std::string(reason));
}

}  // namespace steelyard::exchange
