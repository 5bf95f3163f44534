// POSIX only: what the file layer and the directory handle share about
// descriptors: the flags and mode of the files they create, the error of a
// failed call, and writing through a descriptor.
//
// Thread safety: as the descriptor allows.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string_view>

#include "os/file_io.h"

namespace kiv {

// Markers are created without following a link at their name; O_NONBLOCK:
// a named pipe there opens at once instead of waiting for a reader.
// O_NOCTTY: a terminal found at one of these names must not become ours.
inline constexpr int kMarkerFlags =
    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// The home holds other people's messages: what the core creates there is
// its owner's alone, whatever the umask would allow.
inline constexpr mode_t kNewFileMode = 0600;

// The FileError of the call that just failed (from errno).
FileError last_file_error();

// Writes all of `bytes`, again after a signal cut a write short; false on
// the first failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace kiv
