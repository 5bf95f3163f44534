// Whether the process a perch's info.json names is one of this project's
// listeners, and if so whether it still runs.
//
// A listener of this project holds the perch's .listen-lock for its whole
// life and says so in its record (listen_lock). For such a record the lock,
// not the pid, tells whether the listener runs: the system releases the
// lock when the process ends however it ends, while the pid may by then
// name an unrelated process. Records of other writers carry no such
// promise and are judged by their pid, as before.
//
// Thread safety: reads the record and probes the lock afresh at every call;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "home/home.h"
#include "home/info_record.h"

namespace kiv {

enum class RecordedListener {
  // The record is not a listener of this project's (or names another pid,
  // or the lock could not be probed): judge the pid the usual way.
  Unknown,
  // A listener of this project that holds its lock: running.
  Running,
  // A listener of this project whose lock nobody holds: gone, whatever its
  // pid names now.
  Gone,
};

// What the perch says about the listener of this project that recorded
// `pid` (any recorded pid when `pid` is absent).
RecordedListener recorded_listener(const Perch& perch,
                                   std::optional<std::uint32_t> pid = std::nullopt);
// The same, judged from `info`, the perch's record as the caller read it.
RecordedListener recorded_listener(const Perch& perch, const std::optional<InfoJson>& info,
                                   std::optional<std::uint32_t> pid);

// Whether `pid`, found in the perch's record or in a registry row of its
// agent, belongs to a live process of that perch: the lock for this
// project's listeners, process_alive for any other.
bool recorded_process_alive(const Perch& perch, std::uint32_t pid);

}  // namespace kiv
