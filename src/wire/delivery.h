// Direct delivery: hand one message to a registered agent over a TCP
// connection of its own (see frame.h), without reading anything back.
//
// Thread safety: safe from any thread; blocks for the connect (at most
// kDeliveryConnectTimeout) and the writes (while the receiver takes bytes;
// at most kFrameStallLimit without progress).
#pragma once

#include <chrono>
#include <string_view>

#include "home/home.h"

namespace kiv {

inline constexpr std::chrono::milliseconds kDeliveryConnectTimeout{2000};

// True when the whole frame was written to the target's registered address;
// false when the target has no row, its address does not parse, the
// connection failed or the write failed or stalled (the connection is then
// reset, so the receiver sees the frame cut): in every such case the message
// must still be queued, which is all a caller needs to know. After a failed
// connection the target's registry row is removed when its pid is known and
// not alive. Never throws, prints nothing.
bool deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                    std::string_view body);

}  // namespace kiv
