// POSIX only: writing through a descriptor, shared by the file layer and the
// directory handle.
//
// Thread safety: as the descriptor allows.
#pragma once

#include <string_view>

namespace kiv {

// Writes all of `bytes`, again after a signal cut a write short; false on
// the first failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace kiv
