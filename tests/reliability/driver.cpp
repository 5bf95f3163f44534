// reliability_driver: a small program linked to the core that the
// reliability tests start as separate processes, so that several processes
// (not only threads) use one kiv home at once, and so that one of them can be
// killed in the middle of its work or allowed to signal processes safely.
//
//   send TARGET COUNT TAG         send COUNT messages "TAG-<i>" from TAG to
//                                 TARGET; exit 1 if any send reported an error
//                                 or an unexpected status
//   browse list|doctor STOPFILE   run list (all flag combinations) or doctor
//                                 in a loop until STOPFILE exists (bounded)
//   enqueue TARGET ROUND LIMIT    queue "r<ROUND>-<i>" into TARGET's spool,
//                                 printing one line "<i>" after each enqueue
//                                 has returned; at most LIMIT messages
//   contained-stop ID PID|self [--all]
//                                 write ID's info.json with that pid (self: the
//                                 pid of the process that stops) and run stop
//                                 inside a new pid namespace; see contain()
//   every-op TARGET [MIB]         within an address space of MIB mebibytes
//                                 when given (exit 77 when this process
//                                 already holds more), run send to TARGET,
//                                 list with every flag combination, doctor
//                                 with and without fix, stop of TARGET and
//                                 stop of all, printing one line for each
//
// Every loop has a fixed bound, so a driver left alone ends by itself.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "home/home.h"
#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "storage/spool.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;
// The pid namespace could not be made (no privilege for it); the caller
// decides what to run instead.
constexpr int kCannotContain = 77;
// The address space could not be capped; the caller runs nothing in its place.
constexpr int kCannotLimit = 77;
constexpr int kBrowseRoundLimit = 2000;
constexpr auto kBrowseTimeLimit = std::chrono::seconds(60);

int send_many(const std::string& target, long count, const std::string& tag) {
  int failures = 0;
  for (long i = 0; i < count; ++i) {
    const std::string body = tag + "-" + std::to_string(i);
    const auto outcome = kiv::send_result(target, tag, body);
    if (!outcome) {
      std::cerr << body << ": " << outcome.error() << '\n';
      ++failures;
    } else if (outcome->status != kiv::SendStatus::Queued) {
      std::cerr << body << ": status " << kiv::to_string(outcome->status) << '\n';
      ++failures;
    }
  }
  std::cout << "sent " << count - failures << '\n';
  return failures == 0 ? 0 : 1;
}

int browse(std::string_view what, const fs::path& stop_file) {
  const auto deadline = std::chrono::steady_clock::now() + kBrowseTimeLimit;
  int rounds = 0;
  std::error_code ec;
  while (rounds < kBrowseRoundLimit && std::chrono::steady_clock::now() < deadline &&
         !fs::exists(stop_file, ec)) {
    if (what == "list") {
      for (int flags = 0; flags < 8; ++flags)
        (void)kiv::list_result(flags & 1, flags & 2, flags & 4);
    } else {
      (void)kiv::doctor_result(false);
    }
    ++rounds;
  }
  std::cout << "rounds " << rounds << '\n';
  return 0;
}

int enqueue_loop(const std::string& target, const std::string& round, long limit) {
  const auto perch = kiv::Home::from_process_environment().perch(target);
  if (!perch) {
    std::cerr << perch.error().message() << '\n';
    return 1;
  }
  for (long i = 0; i < limit; ++i) {
    const auto queued =
        kiv::spool_enqueue(*perch, "killed-writer", "r" + round + "-" + std::to_string(i));
    if (!queued) {
      std::cerr << "enqueue " << i << ": " << queued.error().to_string() << '\n';
      return 1;
    }
    // Written straight to the descriptor, unbuffered: a line the parent has
    // read names an enqueue that had returned before the kill.
    const std::string line = std::to_string(i) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return 1;
  }
  return 0;
}

void write_info(const std::string& id, const std::string& pid) {
  const auto perch = kiv::Home::from_process_environment().perch(id);
  if (!perch)
    return;
  fs::create_directories(perch->dir());
  std::FILE* file = std::fopen(perch->info_file().c_str(), "wb");
  if (file == nullptr)
    return;
  std::fprintf(file,
               R"({"murl_id":"m","started":"s","mode":"x","pid":%s,"session_id":"q",)"
               R"("state":"listener"})",
               pid.c_str());
  std::fclose(file);
}

// A child that only sleeps; joins `group` when one is given.
pid_t fork_sleeper(std::optional<pid_t> group) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (group)
      ::setpgid(0, *group);
    ::sleep(30);
    ::_exit(0);
  }
  return pid;
}

std::string describe(int status) {
  if (WIFSIGNALED(status))
    return "signal:" + std::to_string(WTERMSIG(status));
  return "exited:" + std::to_string(WEXITSTATUS(status));
}

// A sleeper that some kill has ended becomes a zombie of ours; kill(2)
// returns before its target is gone, so the sleeper gets a moment to end
// before it counts as alive. It cannot end by itself that soon.
std::string fate(pid_t sleeper) {
  int status = 0;
  for (int wait = 0; wait < 20; ++wait) {
    if (::waitpid(sleeper, &status, WNOHANG) == sleeper)
      return "ended(" + describe(status) + ")";
    ::usleep(10'000);
  }
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, &status, 0);
  return "alive";
}

// Runs in the first process of the new namespace (its init, which its own
// namespace cannot kill). It starts
//   stopper   in a process group of its own, runs stop;
//   groupmate in the stopper's group, only sleeps;
//   sentinel  in the init's group, only sleeps;
// and reports how each ended. A stop that signalled its group or every
// process would take the groupmate or the sentinel with it, and nothing
// outside the namespace can be reached whatever stop does.
int supervise(const std::string& id, const std::string& pid_spec, bool all) {
  int go[2];
  if (::pipe(go) != 0)
    return 1;
  const pid_t stopper = ::fork();
  if (stopper == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1)
      ::_exit(1);
    write_info(id, pid_spec == "self" ? std::to_string(::getpid()) : pid_spec);
    const auto outcome = kiv::stop_result(all ? std::nullopt : std::optional<std::string>(id), all);
    std::fflush(nullptr);
    ::_exit(outcome ? 0 : 1);
  }
  ::setpgid(stopper, stopper);  // also from here: no race with the child's own call
  const pid_t groupmate = fork_sleeper(stopper);
  ::setpgid(groupmate, stopper);
  const pid_t sentinel = fork_sleeper(std::nullopt);
  ::close(go[0]);
  if (::write(go[1], "g", 1) != 1)
    return 1;
  ::close(go[1]);

  int status = 0;
  while (::waitpid(stopper, &status, 0) < 0 && errno == EINTR) {
  }
  std::cout << "stopper=" << describe(status) << " groupmate=" << fate(groupmate)
            << " sentinel=" << fate(sentinel) << '\n';
  return 0;
}

// The namespace is made in a child of its own: once the namespace's init has
// ended, the process that made it can start no more processes, and the
// sanitizers' exit checks of this process need to.
int contain(const std::string& id, const std::string& pid_spec, bool all) {
  std::cout.flush();
  const pid_t maker = ::fork();
  if (maker == 0) {
    if (::unshare(CLONE_NEWPID) != 0)
      ::_exit(kCannotContain);
    const pid_t init = ::fork();
    if (init == 0) {
      const int code = supervise(id, pid_spec, all);
      std::cout.flush();
      ::_exit(code);
    }
    int status = 0;
    while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  int status = 0;
  while (::waitpid(maker, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == kCannotContain)
    std::cout << "not contained\n";
  return code;
}

// The address space this process holds now, from the kernel's own count.
std::optional<std::uint64_t> address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages))
    return std::nullopt;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Caps the address space, so that an operation that reads without bound
// fails (std::bad_alloc) instead of taking the machine's memory. A process
// that already holds more than the cap (the sanitizers reserve terabytes)
// cannot be capped meaningfully.
bool limit_address_space(std::uint64_t mebibytes) {
  const std::uint64_t bytes = mebibytes << 20;
  const auto held = address_space_bytes();
  if (!held || *held >= bytes)
    return false;
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

int every_operation(const std::string& target, std::optional<std::uint64_t> mebibytes) {
  if (mebibytes && !limit_address_space(*mebibytes)) {
    std::cout << "cannot limit the address space\n";
    return kCannotLimit;
  }
  const auto sent = kiv::send_result(target, "driver", "hello");
  std::cout << "send " << (sent ? kiv::to_string(sent->status) : sent.error().message) << '\n';
  std::size_t listed = 0;
  for (int flags = 0; flags < 8; ++flags) {
    const auto outcome = kiv::list_result(flags & 1, flags & 2, flags & 4);
    listed += outcome.online.size() + outcome.offline.size();
  }
  std::cout << "list " << listed << '\n';
  for (const bool fix : {false, true})
    std::cout << "doctor " << kiv::doctor_result(fix).checks.size() << '\n';
  const auto one = kiv::stop_result(target, false);
  std::cout << "stop " << (one ? one->stopped.size() : 0) << '\n';
  const auto all = kiv::stop_result(std::nullopt, true);
  std::cout << "stop-all " << (all ? all->stopped.size() : 0) << '\n';
  return 0;
}

int run(const std::vector<std::string>& args) {
  const auto count = [&](std::size_t i) { return std::stol(args.at(i)); };
  if (args.size() == 4 && args[0] == "send")
    return send_many(args[1], count(2), args[3]);
  if (args.size() == 3 && args[0] == "browse")
    return browse(args[1], args[2]);
  if (args.size() == 4 && args[0] == "enqueue")
    return enqueue_loop(args[1], args[2], count(3));
  if ((args.size() == 3 || args.size() == 4) && args[0] == "contained-stop")
    return contain(args[1], args[2], args.size() == 4 && args[3] == "--all");
  if ((args.size() == 2 || args.size() == 3) && args[0] == "every-op") {
    return every_operation(
        args[1], args.size() == 3 ? std::optional<std::uint64_t>(count(2)) : std::nullopt);
  }
  std::cerr << "usage: see the head of reliability_driver.cpp\n";
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "reliability_driver: " << e.what() << '\n';
    return 1;
  }
}
