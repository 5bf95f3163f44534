// The environment variables the harness reads, and how it reads them.
//
// Thread safety: reading is safe from any thread as long as no thread
// changes the environment at the same time.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace harness {

// A positive whole number of worker threads, used without --test-threads.
inline constexpr char kThreadsVariable[] = "RUST_TEST_THREADS";
// Any value other than "0" turns capture off, like --no-capture.
inline constexpr char kNoCaptureVariable[] = "RUST_TEST_NOCAPTURE";
// Any value other than "0" puts a stack trace into each stop report.
inline constexpr char kBacktraceVariable[] = "RUST_BACKTRACE";
// Set to kUnstableSwitchValue, allows -Z unstable-options.
inline constexpr char kUnstableSwitchVariable[] = "RUSTC_BOOTSTRAP";
inline constexpr char kUnstableSwitchValue[] = "1";

// A variable's value, or nullopt when it is not set. Tests substitute a
// table for the process environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the process environment.
std::optional<std::string> process_env(const char* name);

}  // namespace harness
