// How many terminal columns a text takes, so that tables line up when ids
// hold accented or East Asian characters ("zoë" takes 3 columns, "日本語"
// 6, though their UTF-8 takes 4 and 9 bytes).
//
// Platform layer: text_width_posix.cpp asks the C library (mbrtowc, then
// wcwidth) under a UTF-8 LC_CTYPE, which prepare_text_width sets;
// text_width_windows.cpp, whose C library has no wcwidth, uses a small table
// of its own (combining marks and the wide East Asian and emoji blocks).
//
// Thread safety: prepare_text_width changes the process locale and must run
// at start-up, before any other thread; display_width is then safe anywhere.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv {

// Makes display_width able to read UTF-8. Returns false when the platform
// cannot; every byte beyond ASCII then counts as one column.
bool prepare_text_width();

// The columns `text` (UTF-8, control characters already escaped) takes on a
// terminal: 2 for a wide character, 0 for a combining one, 1 otherwise.
// Text that is not UTF-8 counts one column for each byte that cannot be
// decoded (on Windows, for each ill-formed part).
std::size_t display_width(std::string_view text);

}  // namespace kiv
