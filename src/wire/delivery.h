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
// must still be queued, which is all a caller needs to know. A row of a
// listener of this project that no longer holds its perch's lock is not
// used (its port may be someone else's now) and is removed; after a failed
// connection any other row is removed when its pid is not alive. A removal
// takes only the row that was judged. Never throws, prints nothing.
bool deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                    std::string_view body);

}  // namespace kiv
