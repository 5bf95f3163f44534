// Text made safe for an XML 1.0 document encoded in UTF-8.
//
// Case names, failure texts and captured output are arbitrary bytes; the
// report that carries them must still parse. So the five markup characters
// become entities, carriage returns become character references (a parser
// would otherwise turn CR LF into LF), and whatever XML 1.0 cannot hold at
// all -- control characters other than tab, line feed and carriage return,
// U+FFFE and U+FFFF, and byte sequences that are not well-formed UTF-8 --
// becomes U+FFFD, one per ill-formed sequence or forbidden character.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// For element content.
std::string xml_text(std::string_view bytes);

// For an attribute value in double or single quotes. Tab and line feed are
// written as character references too, since a parser turns them into
// blanks inside attributes.
std::string xml_attribute(std::string_view bytes);

}  // namespace harness
