// Text made safe to show on a terminal: names and messages that others wrote
// (perch ids, message bodies, check details) must not be able to move the
// cursor, retitle the window or recolour what follows.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// `text` with every control character escaped: tab, line feed and carriage
// return as \t, \n, \r; the other C0 characters and DEL as \xNN (lower-case
// hex, e.g. \x1b); the C1 characters U+0080..U+009F as \u{NN}; the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) as \u{NNNN}, so that no text can reorder the line it is
// shown on. The backslash itself becomes \\, so no two texts show alike.
// Everything else, bytes that are not UTF-8 included, is left as it is.
std::string visible_text(std::string_view text);

// The same, but a backslash stays as it is: for a line built of pieces that
// were made visible already (an argument shown in its escaped form) and of
// paths, whose separator on Windows is the backslash, where escaping it
// again would double every one.
std::string visible_controls(std::string_view text);

}  // namespace kiv
