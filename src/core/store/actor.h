#pragma once
// Who does what at this station: the OS user and the program, as the audit
// trail and scheduled changes record them.
#include <string>
#include <string_view>

namespace steelyard::store {

struct Actor {
  std::string user;     // the OS user name
  std::string program;  // "desktop" or "cli"
};

const Actor& currentActor();
// Called once at start-up by each program's main, before any change is made.
void setProgramName(std::string_view program);

}  // namespace steelyard::store
