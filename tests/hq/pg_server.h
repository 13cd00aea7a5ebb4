#pragma once
// A real PostgreSQL server for one test (or bench): initdb and pg_ctl of
// Debian's postgresql package in a temporary folder, listening on a free
// loopback port, as a chain would run it: password (scram-sha-256)
// authentication and TLS, with a CA and a server certificate for 127.0.0.1
// made here by openssl. url() trusts that CA; the admin's password is
// exported as PGPASSWORD, where head office's tools take it. The server's
// programs refuse to run as root, so as root they run as the `postgres`
// system user on a folder that user owns. The destructor stops the server
// whatever happened.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pwd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace steelyard::testing {

class PgServer {
 public:
  // The newest server Debian's postgresql package installed, or empty.
  static std::string binFolder() {
    std::filesystem::path best;
    int bestVersion = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const int version = std::atoi(entry.path().filename().c_str());
      if (version > bestVersion && std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) {
        bestVersion = version;
        best = entry.path() / "bin";
      }
    }
    return best.string();
  }
  static bool available() { return !binFolder().empty(); }

  PgServer() {
    char pattern[] = "/tmp/sy-pg-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + dir_.string() + " to the postgres user");
      owner_ = {pw->pw_uid, pw->pw_gid};
      runAs_ = "runuser -u postgres -- ";
    }
    port_ = freePort();
    std::random_device random;
    for (int i = 0; i < 20; ++i) password_ += static_cast<char>('a' + random() % 26);
    write("pw", password_);
    write("san.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    run("openssl req -x509" + ec + "-keyout " + file("ca.key") + " -out " + file("ca.crt") +
        " -days 2 -subj /CN=steelyard-test-ca");
    run("openssl req" + ec + "-keyout " + file("server.key") + " -out " + file("server.csr") +
        " -subj /CN=127.0.0.1");
    run("openssl x509 -req -in " + file("server.csr") + " -CA " + file("ca.crt") + " -CAkey " +
        file("ca.key") + " -CAcreateserial -days 2 -extfile " + file("san.cnf") + " -out " +
        file("server.crt"));
    run("chmod 600 " + file("server.key"));
    run(bin_ + "/initdb -D " + data() + " -U postgres --auth=scram-sha-256 --pwfile=" + file("pw") +
        " -E UTF8 --locale=C --no-sync -N");
    ::setenv("PGPASSWORD", password_.c_str(), 1);
    start();
  }
  ~PgServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  void start() {
    run(bin_ + "/pg_ctl -D " + data() + " -l " + (dir_ / "log").string() + " -w -s -o \"-p " +
        std::to_string(port_) + " -k " + dir_.string() +
        " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" +
        " -c ssl=on -c ssl_cert_file=" + file("server.crt") + " -c ssl_key_file=" + file("server.key") +
        "\" "
        "start");
    running_ = true;
  }
  // Immediate: a server that goes away as a crash or a pulled cable would.
  void stop() {
    if (!running_) return;
    running_ = false;
    run(bin_ + "/pg_ctl -D " + data() + " -m immediate -w -s stop", false);
  }

  std::string url() const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) +
           "/postgres?sslrootcert=" + file("ca.crt");
  }
  int port() const { return port_; }
  const std::string& password() const { return password_; }
  // The server's log so far.
  std::string log() const {
    std::ifstream in(dir_ / "log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The server's own programs (pg_dump, psql...).
  const std::string& binFolderOfServer() const { return bin_; }

 private:
  std::string data() const { return (dir_ / "data").string(); }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  // Written by whoever runs the server's programs, so that they can read it.
  void write(const char* name, const std::string& text) const {
    std::ofstream(file(name)) << text;
    if (owner_ && chown(file(name).c_str(), owner_->first, owner_->second) != 0)
      throw std::runtime_error("cannot hand " + file(name) + " to the postgres user");
  }

  void run(const std::string& command, bool required = true) const {
    const std::string line = runAs_ + command + " >>" + (dir_ / "ctl.log").string() + " 2>&1";
    if (std::system(line.c_str()) != 0 && required) throw std::runtime_error("failed: " + line);
  }

  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(a.sin_port);
  }

  std::string bin_ = binFolder();
  std::filesystem::path dir_;
  std::string runAs_;
  std::optional<std::pair<uid_t, gid_t>> owner_;  // who runs the server's programs, when not us
  std::string password_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace steelyard::testing
