#pragma once
// A read transaction for the life of a scope: every statement in it sees one
// snapshot of the database (in WAL mode, writers go on meanwhile).
#include "core/store/connection.h"

namespace steelyard::store {

class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& c) : c_(c) { c_.exec("begin"); }
  ~ReadSnapshot() {
    try {
      c_.exec("commit");
    } catch (...) {
      // Nothing was written: a failed end leaves nothing to undo.
    }
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Connection& c_;
};

}  // namespace steelyard::store
