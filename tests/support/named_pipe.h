// Test support: a named pipe standing at a name of the kiv home, as anyone
// on the machine may leave one, to show that the core never waits on it.
//
// Platform layer: named_pipe_posix.cpp (mkfifo). Windows keeps its named
// pipes outside every directory, so named_pipe_windows.cpp cannot make one
// and the tests that need one are left out of a Windows build by name.
//
// Thread safety: no state.
#pragma once

#include <filesystem>

namespace kiv::test_support {

// Makes a named pipe at `path`, which must be free; throws
// std::runtime_error when it cannot.
void make_named_pipe(const std::filesystem::path& path);

}  // namespace kiv::test_support
