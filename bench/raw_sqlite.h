// The baselines' SQLite handles, on the C API: ownership only, released the
// way a careful C caller would.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace kiv::bench {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

}  // namespace kiv::bench
