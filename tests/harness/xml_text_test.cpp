// Escaping for the junit report: markup, characters XML 1.0 cannot hold,
// and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "harness/xml_text.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(HarnessXmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string attribute;
  };
  const Case cases[] = {
      {"plain words", "plain words", "plain words"},
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"]]>", "]]&gt;", "]]&gt;"},
      // Line breaks and tabs stay in content but not in attributes, where a
      // parser would make blanks of them; CR is kept as a reference in both.
      {"a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
      {std::string("nul\0.", 5), "nul" + kFffd + ".", "nul" + kFffd + "."},
      {"\x01\x08\x0b\x0c\x1b\x1f", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd,
       kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      // DEL and the C1 controls are allowed by XML 1.0.
      {"\x7f\xc2\x85", "\x7f\xc2\x85", "\x7f\xc2\x85"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // U+FFFE and U+FFFF are not characters for XML.
      {"\xef\xbf\xbe\xef\xbf\xbf", kFffd + kFffd, kFffd + kFffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harness::xml_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(harness::xml_attribute(c.bytes), c.attribute) << c.bytes;
  }
}

TEST(HarnessXmlText, IllFormedUtf8BecomesOneReplacementPerBadSequence) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       "a" + kFffd + "b"},
      {"\x80\xbf", kFffd + kFffd},                          // lone continuation bytes
      {"\xe2\x82", kFffd},                                  // cut short at the end
      {"\xe2\x82z", kFffd + "z"},                           // cut short in the middle
      {"\xc0\xaf", kFffd + kFffd},                          // overlong
      {"\xe0\x80\xaf", kFffd + kFffd + kFffd},              // overlong, three bytes
      {"\xed\xa0\x80", kFffd + kFffd + kFffd},              // a surrogate
      {"\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xf0\x9f\x98<", kFffd + "&lt;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(harness::xml_text(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

}  // namespace
