/*
 * Resolves who acts: a thread-local pointer set by ActorScope overrides a process-wide actor built
 * on first use from the OS user, with program "cli" until setProgramName replaces it.
 */
#include "core/store/actor.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace steelyard::store {

namespace {

std::string osUserName() {
  // Falls back from the password entry to USER, then to the numeric user ID.
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return std::to_string(geteuid());
}

Actor& actor() {
  static Actor instance{osUserName(), "cli"};
  return instance;
}

thread_local const Actor* scopedActor = nullptr;

}  // namespace

const Actor& currentActor() { return scopedActor ? *scopedActor : actor(); }

void setProgramName(std::string_view program) { actor().program = std::string(program); }

ActorScope::ActorScope(Actor actor) : actor_(std::move(actor)), previous_(scopedActor) {
  scopedActor = &actor_;
}

ActorScope::~ActorScope() { scopedActor = previous_; }

}  // namespace steelyard::store
