// The case descriptor: what the harness knows of one registered case.
//
// A program hands the harness a constant table of descriptors with their
// functions (see harness/main.h). Descriptors are plain constants; the
// harness only reads them and never changes the table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace harness {

// The stop a case is expected to end with.
enum class ShouldPanic { kNo, kYes, kYesWithMessage };

// What kind of case this is; reports may group by it.
enum class TestType { kUnitTest, kIntegrationTest, kDocTest, kUnknown };

struct TestDesc {
  std::string_view name = {};  // unique; filters match against it
  bool ignore = false;
  std::optional<std::string_view> ignore_message = {};
  std::string_view source_file = {};  // as shown to users, e.g. "tests\\result_variants"
  unsigned start_line = 0;
  unsigned start_col = 0;
  unsigned end_line = 0;
  unsigned end_col = 0;
  ShouldPanic should_panic = ShouldPanic::kNo;
  std::string_view expected_panic_message = {};  // only with kYesWithMessage
  TestType test_type = TestType::kUnknown;
};

// A case passes by returning and fails by throwing (normally base::Panic).
using TestFn = void (*)();

struct TestDescAndFn {
  TestDesc desc;
  TestFn fn;
};

// Whether the names of `table` are in strictly ascending byte order, as the
// harness expects of a table (it lists and starts cases in table order, and
// its help promises alphabetical order). Meant for a static_assert over a
// constant table.
constexpr bool names_ascending(std::span<const TestDescAndFn> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].desc.name < table[i].desc.name))
      return false;
  }
  return true;
}

}  // namespace harness
