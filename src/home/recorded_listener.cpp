#include "home/recorded_listener.h"

#include <variant>

#include "os/file_lock.h"
#include "os/process.h"

namespace kiv {

RecordedListener recorded_listener(const Perch& perch, std::optional<std::uint32_t> pid) {
  return recorded_listener(perch, read_info(perch), pid);
}

RecordedListener recorded_listener(const Perch& perch, const std::optional<InfoJson>& info,
                                   std::optional<std::uint32_t> pid) {
  if (!info || !info->listen_lock)
    return RecordedListener::Unknown;
  const auto* recorded = std::get_if<std::uint32_t>(&info->pid);
  if (!recorded || (pid && *pid != *recorded))
    return RecordedListener::Unknown;
  const auto probe = probe_file_lock(perch.listen_lock_file());
  if (!probe)
    return RecordedListener::Unknown;
  // No lock file at all: a listener of this project creates it before it
  // writes its record, so none of them runs here.
  return *probe == LockProbe::Held ? RecordedListener::Running : RecordedListener::Gone;
}

bool recorded_process_alive(const Perch& perch, std::uint32_t pid) {
  switch (recorded_listener(perch, pid)) {
    case RecordedListener::Running:
      return true;
    case RecordedListener::Gone:
      return false;
    case RecordedListener::Unknown:
      break;
  }
  return process_alive(pid);
}

}  // namespace kiv
