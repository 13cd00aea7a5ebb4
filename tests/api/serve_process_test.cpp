// steelyard-cli serve and api token as a user runs them: one service per
// data folder, a graceful stop on SIGTERM, HTTPS or loopback unless told
// otherwise, tokens added and revoked while it serves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>

#include "../store/temp_folder.h"
#include "serve_process.h"

namespace steelyard::api::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture and so its own temporary folder, which holds both the CLI's data
// folder and the run logs; tests never share a data folder.
class ServeProcessTest : public ::testing::Test {
 protected:
  // Checks the built program first; without it posix_spawn fails, pid_ stays -1, and every later
  // wait or port lookup would fail with a confusing message.
  void SetUp() override { ASSERT_TRUE(fs::exists(cliProgram())) << "steelyard-cli not built"; }

  // Every command runs against the same home(), so token commands and serves within one test see
  // the same data, and each run's output lands in the folder as runN.out and runN.err.
  std::unique_ptr<CliProcess> cli(const std::vector<std::string>& args) {
    return std::make_unique<CliProcess>(home(), args, dir_.path());
  }
  // The command's stdout, after it succeeded.
  std::string ok(const std::vector<std::string>& args) {
    auto p = cli(args);
    // The command's stderr is printed on failure; out() is read only after the process has exited,
    // so the stdout file is complete.
    EXPECT_EQ(p->wait(), 0) << p->err();
    return p->out();
  }
  fs::path home() const { return dir_.path() / "home"; }

  store::testing::TempFolder dir_;
};

// Sends a plain-HTTP GET on loopback; an empty token sends no Authorization header, and -1 stands
// for no response at all, for example a TLS-only port answering plain HTTP, as opposed to any HTTP
// status.
int statusOf(int port, const std::string& path, const std::string& token) {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const auto r = c.Get(path.c_str(), headers);
  return r ? r->status : -1;
}

TEST_F(ServeProcessTest, OneServicePerFolderStopsOnSigtermAndTokensChangeWhileItServes) {
  std::string token = ok({"api", "token", "add", "--name", "erp", "--scope", "plu:read"});
  ASSERT_FALSE(token.empty());
  // The command prints the token followed by a newline; 67 is "sy_" plus 64 hex digits.
  token.pop_back();  // the newline
  EXPECT_EQ(token.size(), 67u);
  // The list must show token names but never the secret itself.
  EXPECT_EQ(ok({"api", "token", "list"}).find(token), std::string::npos);

  // Port 0 lets the system choose a free port; port() then reads the real one from the URL the
  // service prints on stderr.
  auto first = cli({"serve", "--listen", "127.0.0.1:0"});
  const auto port = first->port();
  ASSERT_TRUE(port) << first->err();
  EXPECT_EQ(statusOf(*port, "/api/v1/openapi.json", ""), 200);
  // Without a token an unknown path is 401, not 404, so an unauthenticated caller learns nothing
  // about which routes exist.
  EXPECT_EQ(statusOf(*port, "/api/v1/nothing", ""), 401);
  EXPECT_EQ(statusOf(*port, "/api/v1/nothing", token), 404);

  // A second serve on the same data folder must fail with exit code 1 and name the lock holder's
  // pid.
  auto second = cli({"serve", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(second->wait(), 1);
  EXPECT_NE(second->err().find("api.lock, pid " + std::to_string(first->pid())), std::string::npos)
      << second->err();

  // A token revoked while the service runs stops working at once.
  ok({"api", "token", "revoke", "erp"});
  // The revoke runs in a separate process, yet the running service refuses the token on the very
  // next request.
  EXPECT_EQ(statusOf(*port, "/api/v1/nothing", token), 401);
  EXPECT_EQ(ok({"api", "token", "list"}).find("erp"), std::string::npos);

  // A graceful stop must exit 0; a death by the signal would show as 143 (128 + 15) from wait().
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(), 0) << first->err();
  // The folder is free again.
  auto third = cli({"serve", "--listen", "127.0.0.1:0"});
  // This third serve succeeds only if the first released the folder's lock on its way out.
  EXPECT_TRUE(third->port()) << third->err();
  // SIGINT is a graceful stop too, with exit code 0.
  third->signal(SIGINT);
  EXPECT_EQ(third->wait(), 0) << third->err();
}

TEST_F(ServeProcessTest, AnAddressBeyondLoopbackNeedsTlsOrAnExplicitInsecure) {
  // Binding beyond loopback without TLS is refused, and the message must name both the address and
  // the --insecure way out.
  auto refused = cli({"serve", "--listen", "0.0.0.0:0"});
  EXPECT_EQ(refused->wait(), 1);
  EXPECT_NE(refused->err().find("0.0.0.0"), std::string::npos) << refused->err();
  EXPECT_NE(refused->err().find("--insecure"), std::string::npos) << refused->err();

  auto badTls =
      cli({"serve", "--listen", "0.0.0.0:0", "--cert", "/nonexistent.pem", "--key", "/nonexistent.key"});
  EXPECT_EQ(badTls->wait(), 1);
  // Missing certificate files also make serve exit 1, and the message names the certificate path.
  EXPECT_NE(badTls->err().find("/nonexistent.pem"), std::string::npos) << badTls->err();

  auto insecure = cli({"serve", "--listen", "0.0.0.0:0", "--insecure"});
  const auto plainPort = insecure->port();
  ASSERT_TRUE(plainPort) << insecure->err();
  EXPECT_EQ(statusOf(*plainPort, "/api/v1/openapi.json", ""), 200);
  insecure->signal(SIGTERM);
  EXPECT_EQ(insecure->wait(), 0);

  const std::string cert = (dir_.path() / "cert.pem").string(), key = (dir_.path() / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto tls = cli({"serve", "--listen", "0.0.0.0:0", "--cert", cert, "--key", key});
  const auto tlsPort = tls->port();
  ASSERT_TRUE(tlsPort) << tls->err();
  EXPECT_NE(tls->err().find("https://"), std::string::npos);
  httplib::SSLClient secure("127.0.0.1", *tlsPort);
  // Trusts only the generated certificate, so the request succeeds only if the service really
  // presents it.
  secure.set_ca_cert_path(cert.c_str());
  const auto r = secure.Get("/api/v1/nothing");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(statusOf(*tlsPort, "/api/v1/nothing", ""), -1);  // plain HTTP gets no answer
  tls->signal(SIGTERM);
  EXPECT_EQ(tls->wait(), 0);
}

}  // namespace
}  // namespace steelyard::api::testing
