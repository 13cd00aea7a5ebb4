#pragma once
// The client side of a scale's SQL service (command 0xDA on port 2000): one
// statement out, and one of three answers back: the service's error text,
// done without rows, or a dataset stream.
#include <optional>
#include <string>
#include <string_view>

#include "core/link/tcp_client.h"
#include "core/sqlclient/dataset.h"

namespace steelyard::sqlclient {

struct SqlAnswer {
  bool ok = false;
  std::string errorText;             // the service's text when !ok
  std::optional<TXSQLClient> rows;   // when the statement returned rows
};

// Sends the statement on a connected client and reads the answer. Connection
// and transfer errors raise (the TCP client's texts); a damaged dataset
// stream raises the stream read error.
SqlAnswer executeStatement(link::TTCPClient& client, std::string_view statement);

inline constexpr std::uint16_t kScalePort = 2000;

// Connects to address:port, runs the statement, closes.
SqlAnswer executeStatement(const std::string& address, std::string_view statement, std::uint16_t port = kScalePort);

}  // namespace steelyard::sqlclient
