// sql: one statement to a scale's SQL service, the answer as a table.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/run_support.h"
#include "cli/table_output.h"
#include "core/sqlclient/sql_client.h"

namespace steelyard::cli {

namespace {

// The address may carry its own port (IP:PORT); port starts as the scale SQL service's default and
// is what --port overrides.
struct SqlArgs {
  std::string address;
  std::string statement;
  std::uint16_t port = sqlclient::kScalePort;
};

}  // namespace

void registerSqlCommands(CLI::App& app, Options& options) {
  auto a = std::make_shared<SqlArgs>();
  auto* sql = app.add_subcommand("sql", "Send one SQL statement to a scale's SQL service");
  sql->add_option("IP", a->address, "Scale address, IP or IP:PORT")->required();
  sql->add_option("STATEMENT", a->statement, "The SQL text")->required();
  // capture_default_str makes the help text show that default port.
  sql->add_option("--port", a->port, "TCP port of the scale")->capture_default_str();
  sql->callback([&options, a] {
    // The IP or IP:PORT argument and --port are resolved together into the host and port the
    // statement goes to.
    const jobs::ScaleAddress address = scaleAddressArg(a->address, a->port);
    const sqlclient::SqlAnswer answer = sqlclient::executeStatement(address.host, a->statement, address.port);
    // The statement may have changed the scale's data, whatever it answered.
    recordScaleWrite(options, a->address, "sql", (answer.ok ? "STATEMENT: " : "FAILED: ") + a->statement);
    if (!answer.ok) {
      std::cerr << printableText(answer.errorText) << '\n';
      // A refused or failed statement leaves exit code 1, with its escaped error text on stderr.
      options.exitCode = 1;
      return;
    }
    // An answer with no result set, such as after an UPDATE, prints only OK.
    if (!answer.rows) {
      std::cout << "OK\n";
      return;
    }
    const auto& data = *answer.rows;
    std::vector<std::string> header;
    for (const auto& field : data.fields()) header.push_back(field.name);
    // One row per record, each with one displayText cell per field, in field order; printTable
    // escapes them.
    std::vector<std::vector<std::string>> rows(data.recordCount());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t f = 0; f < header.size(); ++f) rows[r].push_back(data.displayText(r, f));
    printTable(header, rows);
  });
}

}  // namespace steelyard::cli
