// What the Windows build of the tests leaves out, and why: the one list.
//
// A test that cannot run there either lives in a *_posix_test.cpp file,
// which the build compiles on POSIX only (as it picks the product's platform
// files), or opens with KIV_SKIP_ON_WINDOWS(windows_gaps::kReason), which
// reports it as skipped with its reason. The Windows side of each gap,
// where it has one, runs in the *_windows_test.cpp files.
#pragma once

#include <gtest/gtest.h>

namespace kiv::test_support::windows_gaps {

// Windows keeps environment values and file names as UTF-16, whose
// ill-formed case (an unpaired surrogate) its own tests take instead.
inline constexpr const char* kBytesThatAreNotUtf8 =
    "environment values and file names are UTF-16 on Windows, not bytes";

// Wine makes no link (its CreateSymbolicLinkW succeeds and makes nothing);
// the Linux side lays out linked homes for the Windows tests instead
// (reliability/windows_link_homes.cmake).
inline constexpr const char* kLinksMadeByTheTest = "Wine makes no symbolic links";

// Windows keeps its pipes outside every directory.
inline constexpr const char* kNamedPipesInTheHome = "Windows has no named pipes in a directory";

// Windows has a read-only attribute and access lists instead of permission
// bits.
// Replacing one file from many threads at once: Windows refuses a
// replacement while another thread has the file open (a sharing violation),
// where POSIX's rename always succeeds. No writer of this project replaces
// one file from two threads.
inline constexpr const char* kConcurrentReplacement =
    "Windows refuses to replace a file that another thread has open";
inline constexpr const char* kPermissionBits = "Windows has no permission bits";

// The XDG data directory, the last home rule, is POSIX's alone.
inline constexpr const char* kPosixHomeRule = "the XDG home rule is POSIX's alone";

// The test support makes a pseudo-terminal on POSIX only, and /dev/full is
// a POSIX device.
inline constexpr const char* kTerminalsAndDevices =
    "pseudo-terminals and /dev/full exist on POSIX only";

// No Windows file name may hold a control character.
inline constexpr const char* kControlCharactersInNames =
    "Windows file names hold no control characters";

// Windows sends no signal to another process, and a console control event
// reaches no process without a console, as the tests' children are; a
// process ended by `murl stop` exits with the signal's status on POSIX only.
inline constexpr const char* kSignals = "Windows sends no signals to other processes";

// Wine hands a process that just ended its id to the next process it
// starts, so a killed listener's id names a live process again at once and
// its record reads as alive.
inline constexpr const char* kPidReusedAtOnce = "Wine gives a dead process's id to the next one";

// Under Wine each process start costs about a fifth of a second: a thousand
// senders take four minutes.
inline constexpr const char* kThousandsOfProcesses =
    "a thousand process starts take minutes under Wine";

// The captured stream takes a hook (a failing or acting write) through
// glibc's fopencookie, which Windows lacks.
inline constexpr const char* kHookedOutput = "hooked output streams need glibc's fopencookie";

// A stop contained in its own process group and pid namespace needs the
// POSIX driver (fork, process groups).
inline constexpr const char* kProcessGroups = "process groups and fork are POSIX's";

// A probe from a process that gave up its privileges needs fork and setuid.
inline constexpr const char* kPrivileges = "fork and setuid are POSIX's";

// The shells whose completions murl ships, and the shell that sets some
// scenes up (standard input opened on a directory), are POSIX's.
inline constexpr const char* kPosixShells = "bash, zsh and /bin/sh are POSIX's";

// The harness's tests run its fixture program through POSIX processes and
// read its stack traces with addr2line; the folder is not built on Windows.
inline constexpr const char* kHarnessFixtureRuns = "the harness's tests drive POSIX processes";

}  // namespace kiv::test_support::windows_gaps

// Skips the running test on Windows with `reason`, one of the gaps above.
#ifdef _WIN32
#define KIV_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define KIV_SKIP_ON_WINDOWS(reason) static_cast<void>(reason)
#endif
