/*
 * Runs one statement against a scale's SQL service. The client overload sends the command byte, a
 * LE32 length and the statement text as one frame, then decodes the answer; the address overload
 * opens a connection, runs the statement and closes.
 */
#include "core/sqlclient/sql_client.h"

namespace steelyard::sqlclient {

namespace {
constexpr std::uint8_t kSqlCommand = 0xDA;
}  // namespace

SqlAnswer executeStatement(link::TTCPClient& client, std::string_view statement) {
  const std::uint8_t command = kSqlCommand;
  const std::uint32_t length = static_cast<std::uint32_t>(statement.size());
  // The length goes out little-endian: 300 is sent as 2C 01 00 00.
  const std::uint8_t lengthBytes[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  client.SendFrame({std::span(&command, 1), std::span(lengthBytes),
                    std::span(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size())});
  SqlAnswer answer;
  // A first answer byte of 0 means failure, followed by the sized error text.
  if (client.ReceiveOneByte() == 0) {
    answer.errorText = client.ReceiveSizedText();
    return answer;
  }
  answer.ok = true;
  // A second byte of 0 means success without a dataset.
  if (client.ReceiveOneByte() == 0) return answer;
  link::MemoryStream stream;
  client.ReceiveSizedStream(stream);
  answer.rows = TXSQLClient::load(stream.bytes());
  return answer;
}

SqlAnswer executeStatement(const std::string& address, std::string_view statement, std::uint16_t port) {
  link::TTCPClient client;
  client.SetRemote(address, port);
  client.RequireConnected();
  SqlAnswer answer = executeStatement(client, statement);
  client.Close();
  return answer;
}

}  // namespace steelyard::sqlclient
