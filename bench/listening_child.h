// A listening agent as a child process for the throughput benchmark: it
// runs until the benchmark binary ends, and the benchmark counts the lines
// it prints to know when every message has come through.
//
// Started with the environment of this process (KIV_HOME included);
// standard output is a pipe read here, standard error another, read until
// the child announces that it listens. The destructor asks the child to
// stop (SIGTERM), then kills it if it has not after a few seconds, and
// reaps it.
//
// Thread safety: one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kiv::bench {

class ListeningChild {
 public:
  // Starts argv[0] (a path) and waits (at most 30 s) until its standard
  // error holds `ready_text`. Throws std::runtime_error when it cannot
  // start or never gets ready.
  ListeningChild(const std::vector<std::string>& argv, const std::string& ready_text);
  ~ListeningChild();
  ListeningChild(const ListeningChild&) = delete;
  ListeningChild& operator=(const ListeningChild&) = delete;

  // Reads its output until it has printed `count` lines in all; false when
  // it stopped or 60 s passed first.
  bool wait_for_lines(std::size_t count);
  std::size_t lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::size_t lines_ = 0;
};

}  // namespace kiv::bench
