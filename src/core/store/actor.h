#pragma once
// Who does what at this station: the OS user and the program, as the audit
// trail and scheduled changes record them.
#include <string>
#include <string_view>

namespace steelyard::store {

struct Actor {
  std::string user;     // the OS user name; for the HTTP service, the token's name
  std::string program;  // "desktop", "cli" or "api"
};

// The actor of the calling thread: its ActorScope's while one is open, else
// the process's.
const Actor& currentActor();
// Called once at start-up by each program's main, before any change is made.
void setProgramName(std::string_view program);

// Makes `actor` the calling thread's actor until the scope ends (a request of
// the HTTP service acts for its token, not for the OS user running the
// service). Scopes nest; the inner one wins while it is open.
class ActorScope {
 public:
  explicit ActorScope(Actor actor);
  ~ActorScope();
  ActorScope(const ActorScope&) = delete;
  ActorScope& operator=(const ActorScope&) = delete;

 private:
  Actor actor_;
  const Actor* previous_;
};

}  // namespace steelyard::store
