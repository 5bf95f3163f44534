// Fuzzes the reader of direct-delivery frames, whose bytes any local process
// can send to a listening agent. The first two input bytes choose the limit
// and the size of the pieces the rest arrives in. However the bytes are
// cut, the reader must end in the same state with the same payload as when
// they arrive at once, never take a byte past its frame or hold a payload
// above the limit; a payload taken apart must give views into itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/frame.h"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

bool within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  // 255 stands for no practical limit, so long declared lengths meet a
  // reader that waits for their bytes.
  const std::uint32_t limit = data[0] == 255 ? UINT32_MAX : std::uint32_t{data[0]} * 16;
  const std::size_t piece = static_cast<std::size_t>(data[1] % 16) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  kiv::FrameReader whole(limit);
  const std::size_t taken_at_once = whole.feed(bytes);
  check(taken_at_once <= bytes.size());
  check(whole.received() == taken_at_once);

  kiv::FrameReader cut(limit);
  std::size_t taken = 0;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string_view chunk = bytes.substr(at, piece);
    const bool finished = cut.state() == kiv::FrameReader::State::Complete ||
                          cut.state() == kiv::FrameReader::State::TooLong;
    const std::size_t took = cut.feed(chunk);
    check(took <= chunk.size());
    check(!finished || took == 0);
    taken += took;
  }
  check(taken == taken_at_once);
  check(cut.state() == whole.state());
  check(cut.payload() == whole.payload());
  check(cut.declared_length() == whole.declared_length());

  switch (whole.state()) {
    case kiv::FrameReader::State::Length:
      check(taken < 4 && whole.payload().empty());
      break;
    case kiv::FrameReader::State::Payload:
      check(whole.declared_length() <= limit);
      check(whole.payload().size() < whole.declared_length());
      break;
    case kiv::FrameReader::State::Complete: {
      check(whole.declared_length() <= limit);
      check(whole.payload().size() == whole.declared_length());
      check(taken == 4 + std::size_t{whole.declared_length()});
      const std::string_view payload = whole.payload();
      const kiv::PayloadParts parts = kiv::split_payload(payload);
      check(within(parts.from, payload) && within(parts.body, payload));
      check(parts.from.find('\n') == std::string_view::npos);
      check(parts.from.size() + parts.body.size() <= payload.size());
      break;
    }
    case kiv::FrameReader::State::TooLong:
      check(whole.declared_length() > limit);
      check(taken == 4 && whole.payload().empty());
      break;
  }
  return 0;
}
