// An agent's output lines, for people and as JSON: what a sender wrote can
// neither forge a second line nor reach the terminal as a control sequence.
#include "agent/received_message.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(MessageLine, HumanAndJsonForms) {
  struct Case {
    ReceivedMessage message;
    std::string human, json;
  };
  const Case cases[] = {
      {{"bob", "hello", Via::Direct, std::nullopt, std::nullopt, 1700000000},
       "bob: hello\n",
       R"({"from":"bob","body":"hello","via":"direct","spool_id":null,"queued_at":null,)"
       R"("received_at":1700000000})"
       "\n"},
      {{"", "two\nlines\t\x1b[2J", Via::Spool, 7, 1699999999, 1700000000},
       "(anonymous): two\\nlines\\t\\x1b[2J\n",
       R"({"from":"","body":"two\nlines\t\u001b[2J","via":"spool","spool_id":7,)"
       R"("queued_at":1699999999,"received_at":1700000000})"
       "\n"},
      // A sender cannot forge a second line or recolour the terminal either.
      {{"x\ny: z\x1b", "é \xe2\x80\xa8 \xc2\x85", Via::Direct, std::nullopt, std::nullopt, 0},
       "x\\ny: z\\x1b: é \xe2\x80\xa8 \\u{85}\n",
       R"({"from":"x\ny: z\u001b","body":"é )"
       "\xe2\x80\xa8 \xc2\x85"
       R"(","via":"direct","spool_id":null,"queued_at":null,"received_at":0})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.human);
    EXPECT_EQ(message_line(c.message, OutputForm::Human), c.human);
    EXPECT_EQ(message_line(c.message, OutputForm::Json), c.json);
  }
}

}  // namespace
}  // namespace kiv
