/*
 * Feeds parse_info JSON texts made by changing a known good record, then runs the read functions
 * on a real info.json in a temporary perch. kFullMembers holds the raw JSON and full_record the
 * value it must parse to; object_with and array_of build texts from the first, full_record_with
 * varies the second, and check compares them row by row. The ten base fields are strict: one bad
 * value refuses the whole record. ack_version, max_message_bytes and listen_lock are lenient and
 * fall back to absent or false.
 */
#include "home/info_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "home/home.h"
#include "os/file_io.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::TempHome;
using test_support::write_file;

using Members = std::vector<std::pair<std::string, std::string>>;

// Every member of a full record, as raw JSON in the declared order.
const Members kFullMembers = {
    {"murl_id", R"("m1")"},    {"started", R"("2024-05-01T10:00:00Z")"},
    {"mode", R"("watch")"},    {"pid", "1234"},
    {"session_id", R"("s1")"}, {"state", R"("live")"},
    {"parent_pid", "99"},      {"parent_id", R"("p\u00e9")"},
    {"agent_id", R"("a1")"},   {"cwd", R"("C:\\work")"},
};

InfoJson full_record() {
  return {"m1",    "2024-05-01T10:00:00Z",
          "watch", 1234u,
          "s1",    PerchState::Live,
          99u,     "p\xC3\xA9",
          "a1",    "C:\\work"};
}

template <class F>
InfoJson full_record_with(F change) {
  InfoJson record = full_record();
  change(record);
  return record;
}

// The full object with `key` given `value` (raw JSON), or without `key` when
// `value` is empty; unknown keys are appended. `extra` is raw member text
// added at the end.
std::string object_with(const std::string& key = "", const std::string& value = "",
                        const std::string& extra = "") {
  std::string text = "{";
  bool found = false;
  const auto add = [&text](const std::string& k, const std::string& v) {
    // A length of 1 means only the opening brace is there, so the first member gets no comma, even
    // when murl_id is left out.
    if (text.size() > 1)
      text += ",";
    text += "\"" + k + "\":" + v;
  };
  for (const auto& [k, v] : kFullMembers) {
    if (k != key) {
      add(k, v);
    } else {
      found = true;
      if (!value.empty())
        add(k, value);
    }
  }
  if (!found && !key.empty())
    add(key, value);
  // The extra text is pasted in as it is and must bring its own leading comma; that lets a case
  // repeat a key or hold broken JSON.
  return text + extra + "}";
}

std::string array_of(const std::vector<std::string>& elements) {
  std::string text = "[";
  for (const auto& e : elements)
    text += (text.size() > 1 ? "," : "") + e;
  return text + "]";
}

// The array form goes by position, so these values keep the order of kFullMembers, and
// DocumentShapes changes them by index.
std::vector<std::string> full_elements() {
  std::vector<std::string> elements;
  for (const auto& member : kFullMembers)
    elements.push_back(member.second);
  return elements;
}

// An empty expected value means that parse_info must refuse the text as a whole.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<InfoJson> expected;
};

void check(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = parse_info(c.text);
    // A mismatch leaves check at once and skips the later rows, but the calling test goes on. It
    // also guards the dereference of expected below.
    ASSERT_EQ(record.has_value(), c.expected.has_value()) << c.text;
    if (record) {
      EXPECT_TRUE(*record == *c.expected) << c.text;
    }
  }
}

// pid takes a whole number up to 4294967295 or any text, even empty; parent_pid takes the same
// numbers, null or absence, but no text. Spelling counts: -0, 12.0 and 1e2 are refused although
// their values are whole. 4294967296 must not wrap round to 0.
TEST(InfoRecordTest, PidAndParentPidForms) {
  auto with_pid = [](PidValue pid) {
    return full_record_with([&](InfoJson& r) { r.pid = std::move(pid); });
  };
  auto with_parent = [](std::optional<std::uint32_t> parent) {
    return full_record_with([&](InfoJson& r) { r.parent_pid = parent; });
  };
  check({
      {"full object", object_with(), full_record()},
      {"pid 0", object_with("pid", "0"), with_pid(0u)},
      {"largest pid", object_with("pid", "4294967295"), with_pid(4294967295u)},
      {"pid as digits text", object_with("pid", R"("1234")"), with_pid(std::string("1234"))},
      {"pid as any text", object_with("pid", R"("")"), with_pid(std::string())},
      {"pid too large", object_with("pid", "4294967296"), std::nullopt},
      {"pid beyond 64 bits", object_with("pid", "18446744073709551616"), std::nullopt},
      {"pid negative", object_with("pid", "-1"), std::nullopt},
      {"pid minus zero", object_with("pid", "-0"), std::nullopt},
      {"pid with fraction", object_with("pid", "12.0"), std::nullopt},
      {"pid with exponent", object_with("pid", "1e2"), std::nullopt},
      {"pid true", object_with("pid", "true"), std::nullopt},
      {"pid null", object_with("pid", "null"), std::nullopt},
      {"pid array", object_with("pid", "[1]"), std::nullopt},
      {"pid object", object_with("pid", "{}"), std::nullopt},
      {"pid missing", object_with("pid"), std::nullopt},
      {"parent_pid null", object_with("parent_pid", "null"), with_parent(std::nullopt)},
      {"parent_pid missing", object_with("parent_pid"), with_parent(std::nullopt)},
      {"parent_pid largest", object_with("parent_pid", "4294967295"), with_parent(4294967295u)},
      {"parent_pid text", object_with("parent_pid", R"("99")"), std::nullopt},
      {"parent_pid negative", object_with("parent_pid", "-1"), std::nullopt},
      {"parent_pid fraction", object_with("parent_pid", "1.5"), std::nullopt},
      {"parent_pid too large", object_with("parent_pid", "4294967296"), std::nullopt},
  });
}

TEST(InfoRecordTest, KeysStateAndTextFields) {
  auto without_optionals = full_record_with([](InfoJson& r) {
    r.parent_pid.reset();
    r.parent_id.reset();
    r.agent_id.reset();
    r.cwd.reset();
  });
  std::string only_required = "{";
  for (const auto& [key, value] : kFullMembers) {
    if (key == "parent_pid" || key == "parent_id" || key == "agent_id" || key == "cwd")
      continue;
    only_required += (only_required.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
  }
  only_required += "}";
  check({
      {"optional keys missing", only_required, without_optionals},
      {"optional text null", object_with("cwd", "null"),
       full_record_with([](InfoJson& r) { r.cwd.reset(); })},
      {"unknown keys with any value",
       object_with("", "", R"(,"extra":{"a":[1,{"b":null}],"pid":"x"},"list":[[],[{}]],"PID":-1)"),
       full_record()},
      {"unknown key twice", object_with("", "", R"(,"x":1,"x":2)"), full_record()},
      {"escaped known key", object_with("mode", "", R"(,"m\u006fde":"watch")"), full_record()},
      {"known key twice", object_with("", "", R"(,"pid":1234)"), std::nullopt},
      {"optional key twice, both null", object_with("parent_id", "null", R"(,"parent_id":null)"),
       std::nullopt},
      {"session_id missing", object_with("session_id"), std::nullopt},
      {"murl_id null", object_with("murl_id", "null"), std::nullopt},
      {"started a number", object_with("started", "1"), std::nullopt},
      {"cwd a number", object_with("cwd", "7"), std::nullopt},
      {"agent_id an array", object_with("agent_id", R"(["a"])"), std::nullopt},
      {"state Listener", object_with("state", R"("Listener")"), std::nullopt},
      {"state idle", object_with("state", R"("idle")"), std::nullopt},
      {"state index", object_with("state", "2"), std::nullopt},
      {"bad JSON in an ignored value", object_with("", "", R"(,"x":tru)"), std::nullopt},
      {"invalid UTF-8 in an ignored value", object_with("", "", ",\"x\":\"\xFF\""), std::nullopt},
      {"lone surrogate escape", object_with("mode", R"("\ud800")"), std::nullopt},
  });

  // Each listed state must survive the way through to_string and back. The table above refuses
  // Listener with a capital, so the text in the record is not the enumerator's spelling. A new
  // state has to be added to this list by hand.
  for (auto state :
       {PerchState::Listener, PerchState::Capsule, PerchState::Live, PerchState::Tessel,
        PerchState::Spine, PerchState::Touch, PerchState::Working}) {
    const std::string text = "\"" + std::string(to_string(state)) + "\"";
    const auto record = parse_info(object_with("state", text));
    ASSERT_TRUE(record.has_value()) << text;
    EXPECT_EQ(record->state, state);
  }
}

// For these two fields a bad value costs the field, not the record: a pid of -1 refuses
// everything, an ack_version of -1 reads as absent. A repeated one is absent too, even with equal
// values.
TEST(InfoRecordTest, WhatAReceiverSaysAboutItsFramesNeverSpoilsTheRecord) {
  auto with = [](std::optional<std::uint32_t> version, std::optional<std::uint64_t> max_bytes) {
    return full_record_with([&](InfoJson& r) {
      r.ack_version = version;
      r.max_message_bytes = max_bytes;
    });
  };
  const auto plain = with(std::nullopt, std::nullopt);
  // Rows with a good ack_version after a bad or repeated size check that the parser finds its
  // place again once it has skipped a value, an array included.
  check({
      {"both", object_with("", "", R"(,"ack_version":1,"max_message_bytes":16777216)"),
       with(1u, 16777216u)},
      {"largest values",
       object_with("", "", R"(,"ack_version":4294967295,"max_message_bytes":18446744073709551615)"),
       with(4294967295u, 18446744073709551615u)},
      {"neither", object_with(), plain},
      // Of another type, out of range, or given twice: absent, and the rest
      // of the record stands.
      {"version as text", object_with("", "", R"(,"ack_version":"1")"), plain},
      {"version too large", object_with("", "", R"(,"ack_version":4294967296)"), plain},
      {"version negative", object_with("", "", R"(,"ack_version":-1)"), plain},
      {"version with fraction", object_with("", "", R"(,"ack_version":1.0)"), plain},
      {"version null", object_with("", "", R"(,"ack_version":null)"), plain},
      {"version an object", object_with("", "", R"(,"ack_version":{"v":1})"), plain},
      {"size an array", object_with("", "", R"(,"max_message_bytes":[1],"ack_version":1)"),
       with(1u, std::nullopt)},
      {"size beyond 64 bits", object_with("", "", R"(,"max_message_bytes":18446744073709551616)"),
       plain},
      {"version twice", object_with("", "", R"(,"ack_version":1,"ack_version":1)"), plain},
      {"size twice, then a version",
       object_with("", "", R"(,"max_message_bytes":5,"max_message_bytes":[],"ack_version":1)"),
       with(1u, std::nullopt)},
      // Inside another value the names mean nothing.
      {"nested", object_with("", "", R"(,"x":{"ack_version":1})"), plain},
  });
}

TEST(InfoRecordTest, DocumentShapes) {
  auto elements = full_elements();
  auto nine = elements;
  // Drops cwd. An object may lack that key, but an array needs exactly ten elements, with null for
  // an absent optional.
  nine.pop_back();
  auto eleven = elements;
  eleven.push_back("null");
  auto optional_nulls = elements;
  // Positions 6 to 9 are parent_pid, parent_id, agent_id and cwd, the four base fields that may be
  // null.
  for (std::size_t i = 6; i < 10; ++i)
    optional_nulls[i] = "null";
  auto container_at_cwd = elements;
  container_at_cwd[9] = "[]";
  auto null_session = elements;
  null_session[4] = "null";
  // Strings with a NUL are built with an explicit length, since a plain literal would end at the
  // NUL. Form feed is refused because JSON whitespace is just space, tab, CR and LF. The cut at 40
  // characters falls inside the started text, right after the hour.
  check({
      {"ten-element array", array_of(elements), full_record()},
      {"array with null optionals", array_of(optional_nulls), full_record_with([](InfoJson& r) {
         r.parent_pid.reset();
         r.parent_id.reset();
         r.agent_id.reset();
         r.cwd.reset();
       })},
      {"nine elements", array_of(nine), std::nullopt},
      {"eleven elements", array_of(eleven), std::nullopt},
      {"container in the array", array_of(container_at_cwd), std::nullopt},
      {"null required in the array", array_of(null_session), std::nullopt},
      {"surrounding JSON whitespace", " \t\r\n" + object_with() + "\n\r\t ", full_record()},
      {"byte-order mark", "\xEF\xBB\xBF" + object_with(), std::nullopt},
      {"two objects", object_with() + object_with(), std::nullopt},
      {"trailing text", object_with() + " x", std::nullopt},
      {"trailing form feed", object_with() + "\f", std::nullopt},
      {"trailing comment", object_with() + "//", std::nullopt},
      // A NUL must not pass for the end of the text.
      {"NUL after the value", object_with() + std::string(1, '\0'), std::nullopt},
      {"NUL and text after the value", object_with() + std::string("\0{}", 3), std::nullopt},
      {"whitespace then NUL", object_with() + " \n" + std::string(1, '\0'), std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"empty text", "", std::nullopt},
      {"bare string", R"("m1")", std::nullopt},
      {"null", "null", std::nullopt},
      {"cut short", object_with().substr(0, 40), std::nullopt},
  });
}

// listen_lock is an extra key: read as a boolean, and never a reason to
// refuse a record whose writer means something else by the name.
TEST(InfoRecordTest, ListenLockIsReadWhenBooleanAndOtherwiseIgnored) {
  auto with_lock = [](bool lock) {
    return full_record_with([&](InfoJson& r) { r.listen_lock = lock; });
  };
  const auto member = [](const std::string& value) { return ",\"listen_lock\":" + value; };
  // A repeated listen_lock takes its last value, so false then true gives true, whereas a repeated
  // ack_version becomes absent.
  check({
      {"absent", object_with(), with_lock(false)},
      {"true", object_with("", "", member("true")), with_lock(true)},
      {"false", object_with("", "", member("false")), with_lock(false)},
      {"text", object_with("", "", member(R"("true")")), with_lock(false)},
      {"number", object_with("", "", member("1")), with_lock(false)},
      {"null", object_with("", "", member("null")), with_lock(false)},
      {"object", object_with("", "", member(R"({"held":true})")), with_lock(false)},
      {"array", object_with("", "", member("[true]")), with_lock(false)},
      {"twice, the last counts", object_with("", "", member("false") + member("true")),
       with_lock(true)},
  });
}

TEST(InfoRecordTest, DeepNestingIsRejectedWithoutExhaustingTheStack) {
  // Brackets that never close are refused at any depth limit; what this guards is the return
  // itself, as unbounded recursion per bracket could use up the stack.
  const std::string deep(200000, '[');
  EXPECT_FALSE(parse_info(object_with("", "", ",\"x\":" + deep)).has_value());
  // This text is well-formed, so only its depth can refuse it. With the 100 brackets accepted
  // below, the parser's limit has to stay between the two.
  const std::string closed = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_FALSE(parse_info(object_with("", "", ",\"x\":" + closed)).has_value());
  // A modest depth under an unknown key is still just ignored.
  const std::string modest = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse_info(object_with("", "", ",\"x\":" + modest)).has_value());
}

// The steps share one info.json and rewrite it in turn, so their order matters, and each reader
// must see the file as last written.
TEST(InfoRecordTest, ReadersTakeTheFileOfThePerch) {
  TempHome home;
  const Perch perch(home.root() / "perch");
  fs::create_directories(perch.dir());
  const fs::path info = perch.info_file();

  EXPECT_FALSE(read_info(perch).has_value());
  EXPECT_FALSE(read_pid(perch).has_value());

  write_file(info, object_with());
  EXPECT_TRUE(read_info(perch) == full_record());
  EXPECT_EQ(read_pid(perch), 1234u);
  EXPECT_EQ(read_parent_pid(perch), 99u);
  EXPECT_EQ(read_state(perch), PerchState::Live);

  // A text pid names no process but leaves the rest of the record readable.
  write_file(info, object_with("pid", R"("1234")"));
  // The digits are not converted: read_pid answers only for a pid that was written as a number.
  EXPECT_FALSE(read_pid(perch).has_value());
  EXPECT_EQ(read_parent_pid(perch), 99u);
  EXPECT_EQ(read_state(perch), PerchState::Live);

  // One bad field hides the whole record.
  write_file(info, object_with("pid", "-1"));
  EXPECT_FALSE(read_parent_pid(perch).has_value());
  EXPECT_FALSE(read_state(perch).has_value());
  write_file(info, object_with("parent_pid", R"("99")"));
  EXPECT_FALSE(read_pid(perch).has_value());

  // C0 80 is an overlong form of NUL and not valid UTF-8. It stands under an unknown key, so the
  // check must reach bytes that no field keeps.
  write_file(info, object_with("", "", ",\"x\":\"\xC0\x80\""));
  EXPECT_FALSE(read_info(perch).has_value());

  fs::remove(info);
  // A directory in the file's place must count as no record. It stays empty, so the plain remove
  // below can delete it.
  fs::create_directory(info);
  EXPECT_FALSE(read_info(perch).has_value());
  fs::remove(info);

  // A record padded under an unknown key is read up to the read limit and
  // absent past it, as a 10 MB one is.
  const auto padded = [](std::size_t size) {
    // With an empty pad the record is bare.size() bytes long, so the difference is the number of
    // blanks that brings it to exactly size. A size below that would wrap the unsigned
    // subtraction.
    const std::string bare = object_with("", "", R"(,"pad":"")");
    return object_with("", "", R"(,"pad":")" + std::string(size - bare.size(), ' ') + "\"");
  };
  // The first two sizes pin the boundary: a file of exactly kInfoRecordReadLimit bytes is still
  // read, one byte more is not. The third needs the limit to stay below 10000000.
  for (const auto& [size, readable] :
       {std::pair{kInfoRecordReadLimit, true}, std::pair{kInfoRecordReadLimit + 1, false},
        std::pair{std::size_t{10'000'000}, false}}) {
    SCOPED_TRACE(size);
    write_file(info, padded(size));
    ASSERT_EQ(fs::file_size(info), size);
    EXPECT_EQ(read_info(perch).has_value(), readable);
  }
}

}  // namespace
}  // namespace kiv
