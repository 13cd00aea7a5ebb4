/*
 * Runs one simulated scale per listed loopback address. The constructor creates the scales.
 * start() seeds them, binds one listener per address and registers every listener and a wake-up
 * pipe with epoll. It then starts an accept thread, which gives each connection its own Session
 * thread, and a flush thread, which saves the scales every 200 ms. Finished connections are joined
 * and closed by the accept loop. stop() wakes both threads, shuts every open socket, joins all
 * threads and flushes a final time.
 */
#include "sim/simulator.h"

#include "sim/seed_data.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/link/tcp_client.h"
#include "sim/session.h"

namespace steelyard::sim {

// The listener at index i is registered in epoll with tag i+1, which is how acceptLoop finds it.
struct Simulator::Listener {
  std::string address;
  int fd = -1;
  std::uint16_t port = 0;
  Scale* scale = nullptr;
};

// The thread sets `done` as its last step; only then may reapFinished join it and close its fd.
struct Simulator::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)) {
  // An empty address list is rejected here, so listeners_.front() in start() always exists.
  if (options_.addresses.empty()) throw std::invalid_argument("the simulator needs an address");
  if (options_.log) {
    // Sessions log from many threads; one line at a time reaches the sink.
    auto sink = std::move(options_.log);
    // The mutex is shared, so every copy of the wrapper, including the ones Sessions keep, locks
    // the same mutex.
    auto mutex = std::make_shared<std::mutex>();
    options_.log = [sink, mutex](std::string_view line) {
      std::lock_guard lock(*mutex);
      sink(line);
    };
  }
  for (const std::string& address : options_.addresses) {
    // A duplicate address is rejected, because each address owns one Scale and one directory under
    // root.
    if (scales_.contains(address)) throw std::invalid_argument(address + " is listed twice");
    scales_[address] = std::make_unique<Scale>(address, options_.root / address, options_.identity,
                                               options_.faults);
  }
}

Simulator::~Simulator() { stop(); }

void Simulator::start() {
  // Calling start() while already running does nothing.
  if (running_) return;
  stopping_ = false;
  link::raiseOpenFileLimit();  // a listener and a connection per scale
  try {
    for (const std::string& address : options_.addresses) {
      Scale& scale = *scales_.at(address);
      // Seeding happens before listening, so the first station to connect already sees the data.
      if (options_.seed) scale.seed();
      if (options_.seedOddSales)
        scale.writeRecords(SalesFile, oddSales(scale.identity().protocolVersion, address));

      auto listener = std::make_unique<Listener>();
      listener->address = address;
      listener->scale = &scale;
      listener->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listener->fd < 0) throw std::runtime_error(errnoText("socket"));
      const int one = 1;
      ::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(options_.port);
      if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
          (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        ::close(listener->fd);
        throw std::invalid_argument("not a loopback address: " + address);
      }
      if (::bind(listener->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(listener->fd, SOMAXCONN) != 0) {
        // The message is built before close(), so the errno from bind or listen is not
        // overwritten.
        const std::string text = errnoText("cannot listen on " + address + ":" + std::to_string(options_.port));
        ::close(listener->fd);
        throw std::runtime_error(text);
      }
      socklen_t len = sizeof addr;
      ::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&addr), &len);
      listener->port = ntohs(addr.sin_port);
      listeners_.push_back(std::move(listener));
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe"));
    watchForConnections();
  } catch (...) {
    for (auto& l : listeners_) ::close(l->fd);
    listeners_.clear();
    closeWakeUps();
    throw;
  }
  running_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  flushThread_ = std::thread([this] {
    // Changes reach the disk shortly after they happen, not on every record.
    std::unique_lock lock(flushWaitMutex_);
    // wait_for returns true once stopping_ is set, which ends the loop; each 200 ms timeout
    // flushes every scale. The lock is released during the flush, so stop() never waits on disk
    // writes.
    while (!flushWake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_.load(); })) {
      lock.unlock();
      for (auto& [address, scale] : scales_) {
        try {
          scale->flush();
        } catch (const std::exception& e) {
          // A failed save is logged, and the next round tries again.
          if (options_.log) options_.log(address + " cannot save its files: " + e.what());
        }
      }
      lock.lock();
    }
  });
  if (options_.log) {
    options_.log("listening on " + std::to_string(listeners_.size()) + " address(es), first " +
                 listeners_.front()->address + ":" + std::to_string(listeners_.front()->port));
  }
}

void Simulator::stop() {
  // exchange ensures the shutdown runs once, whether it comes from an explicit stop() or the
  // destructor.
  if (!running_.exchange(false)) return;
  {
    // Setting the flag under the mutex means the flush thread cannot miss the notification between
    // its check and its wait.
    std::lock_guard lock(flushWaitMutex_);
    stopping_ = true;
  }
  flushWake_.notify_all();
  const char wake = 1;
  // One byte in the pipe is enough to make epoll_wait return with kWakeTag.
  [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &wake, 1);
  acceptThread_.join();
  flushThread_.join();
  for (auto& l : listeners_) ::close(l->fd);
  listeners_.clear();
  {
    std::lock_guard lock(connectionsMutex_);
    // shutdown wakes sessions blocked in recv; each fd is closed only after its thread is joined,
    // so the descriptor number cannot be reused while a session still holds it.
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  }
  // No new connections arrive now; the sessions see their sockets end.
  for (auto& c : connections_) {
    c->thread.join();
    ::close(c->fd);
  }
  connections_.clear();
  closeWakeUps();
  // This final flush saves what the sessions changed since the flush thread's last round.
  for (auto& [address, scale] : scales_) scale->flush();
}

void Simulator::closeWakeUps() {
  // Each descriptor is set to -1 so a second call does not close it again.
  for (int* fd : {&wakePipe_[0], &wakePipe_[1], &acceptSet_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void Simulator::watchForConnections() {
  // epoll rather than poll: a poll over a thousand listeners looks at every
  // one of them for each connection that arrives.
  acceptSet_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (acceptSet_ < 0) throw std::runtime_error(errnoText("epoll_create1"));
  const auto watch = [this](int fd, std::uint64_t tag) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = tag;
    if (::epoll_ctl(acceptSet_, EPOLL_CTL_ADD, fd, &e) != 0) throw std::runtime_error(errnoText("epoll_ctl"));
  };
  watch(wakePipe_[0], kWakeTag);
  for (std::size_t i = 0; i < listeners_.size(); ++i) watch(listeners_[i]->fd, i + 1);
}

void Simulator::acceptLoop() {
  std::vector<epoll_event> ready(64);
  while (true) {
    // The one-second timeout lets reapFinished run even when no connection arrives.
    const int n = ::epoll_wait(acceptSet_, ready.data(), static_cast<int>(ready.size()), 1000);
    if (n < 0 && errno != EINTR) break;
    const auto end = ready.begin() + std::max(n, 0);
    // stop() wrote to the pipe
    if (std::any_of(ready.begin(), end, [](const epoll_event& e) { return e.data.u64 == kWakeTag; })) break;
    for (auto it = ready.begin(); it != end; ++it) accept(*listeners_[it->data.u64 - 1]);
    reapFinished();
  }
}

void Simulator::accept(Listener& listener) {
  const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  // A failed accept is dropped, and the loop keeps serving.
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto connection = std::make_unique<Connection>();
  Connection* c = connection.get();
  c->fd = fd;
  Scale* scale = listener.scale;
  {
    std::lock_guard lock(connectionsMutex_);
    // The connection is listed before its thread starts, so stop() and openConnections() always
    // see it.
    connections_.push_back(std::move(connection));
  }
  ++accepted_;
  // The thread keeps a raw pointer; the Connection stays in connections_, or in reapFinished's
  // local list, until it is joined.
  c->thread = std::thread([this, c, scale] {
    try {
      Session session(c->fd, *scale, options_.log, stopping_);
      session.run();
    } catch (const std::exception& e) {
      // A session never takes the simulator down; its connection just ends.
      if (options_.log) options_.log(scale->address() + " connection ended: " + e.what());
    }
    ::shutdown(c->fd, SHUT_RDWR);
    // `done` is set last, after the socket is shut down.
    c->done = true;
  });
}

void Simulator::reapFinished() {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        // Finished connections are moved out under the lock and joined outside it, so a join never
        // blocks accept().
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    c->thread.join();
    ::close(c->fd);
  }
}

std::uint16_t Simulator::port() const {
  // Before start(), the configured port is returned.
  if (listeners_.empty()) return options_.port;
  return listeners_.front()->port;
}

std::uint16_t Simulator::port(const std::string& address) const {
  for (const auto& l : listeners_) {
    if (l->address == address) return l->port;
  }
  throw std::out_of_range("the simulator does not serve " + address);
}

Scale& Simulator::scale(const std::string& address) {
  auto it = scales_.find(address);
  if (it == scales_.end()) throw std::out_of_range("the simulator does not serve " + address);
  return *it->second;
}

void Simulator::setFaults(const Faults& faults) {
  // Sessions pick up new faults at their next command, because each one snapshots faults_ as a
  // command begins.
  for (auto& [address, scale] : scales_) scale->setFaults(faults);
}

std::uint64_t Simulator::servedCommands() const {
  std::uint64_t total = 0;
  for (const auto& [address, scale] : scales_) total += scale->servedCommands();
  return total;
}

std::size_t Simulator::openConnections() const {
  std::lock_guard lock(connectionsMutex_);
  std::size_t open = 0;
  // Connections that are finished but not yet reaped are not counted as open.
  for (const auto& c : connections_) open += c->done ? 0 : 1;
  return open;
}

}  // namespace steelyard::sim
