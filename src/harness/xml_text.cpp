/*
 * Decodes the input one UTF-8 sequence at a time and copies, escapes or replaces each. Both public
 * functions share this loop and differ only in how tab and line feed are written.
 */
#include "harness/xml_text.h"

#include <cstddef>

#include "base/utf8.h"

namespace harness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool allowed_in_xml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

std::string escaped(std::string_view bytes, bool attribute) {
  std::string out;
  // Enough when nothing is escaped; "a<b" grows from 3 bytes to 6.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const kiv::Utf8Sequence seq = kiv::decode_utf8(bytes, at);
    if (!seq.well_formed || !allowed_in_xml(seq.code_point)) {
      out += kReplacement;
    } else {
      switch (seq.code_point) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        case '\r':
          out += "&#13;";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        default:
          // Copies the original bytes instead of encoding the code point again, so ordinary text
          // comes out unchanged.
          out.append(bytes.substr(at, seq.length));
      }
    }
    // Replaced input advances by its length too, so the loop relies on decode_utf8 giving at least
    // 1 even for ill-formed bytes.
    at += seq.length;
  }
  return out;
}

}  // namespace

std::string xml_text(std::string_view bytes) {
  return escaped(bytes, false);
}

std::string xml_attribute(std::string_view bytes) {
  return escaped(bytes, true);
}

}  // namespace harness
