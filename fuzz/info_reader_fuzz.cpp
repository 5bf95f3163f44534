// Fuzzes the info.json reader: any bytes an agent (or anyone) may leave in a
// perch. The reader must answer absent or a record, never crash, overflow or
// leak, and give the same answer for the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "home/info_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = kiv::parse_info(text);
  // The reader must not depend on anything but the bytes.
  if (record != kiv::parse_info(text))
    std::abort();
  return 0;
}
