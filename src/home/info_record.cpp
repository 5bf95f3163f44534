#include "home/info_record.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "home/home.h"
#include "os/file_io.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

// Deep enough for any record an agent writes; bounds the work and memory an
// odd file can cost. (The parser itself keeps its stack on the heap.)
constexpr std::size_t kMaxDepth = 512;

enum Field : std::size_t {
  kMurlId,
  kStarted,
  kMode,
  kPid,
  kSessionId,
  kState,
  kParentPid,
  kParentId,
  kAgentId,
  kCwd,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "murl_id", "started",    "mode",      "pid",      "session_id",
    "state",   "parent_pid", "parent_id", "agent_id", "cwd"};

// Keys that a receiver may add to the object form. Unlike the fields above,
// a bad value only leaves its own field empty: a record that older readers
// accept must not turn unreadable here.
enum Extension : std::size_t {
  kExtAckVersion,
  kExtMaxMessageBytes,
  kExtListenLock,
  kExtAssistantPid,
  kExtensionCount
};

constexpr std::array<std::string_view, kExtensionCount> kExtensionNames = {
    "ack_version", "max_message_bytes", "listen_lock", "assistant_pid"};

constexpr std::array<std::string_view, 7> kStateNames = {"listener", "capsule", "live",   "tessel",
                                                         "spine",    "touch",   "working"};

// The value of one record field as the parser met it. Containers never fit
// a field, so scalars are all there is.
struct Scalar {
  enum class Kind { Null, Bool, Signed, Unsigned, Float, String } kind;
  std::uint64_t unsigned_value = 0;
  std::string* text = nullptr;
  bool flag = false;
};

bool as_u32(const Scalar& v, std::uint32_t& out) {
  // A JSON integer with a minus sign reaches us as Signed, even "-0".
  if (v.kind != Scalar::Kind::Unsigned)
    return false;
  if (v.unsigned_value > std::numeric_limits<std::uint32_t>::max())
    return false;
  out = static_cast<std::uint32_t>(v.unsigned_value);
  return true;
}

// Builds the record from parser events. A known field given twice, a value
// of the wrong type, a missing required field or a wrong array length stops
// the parse; values under unknown keys are passed over without being kept.
class InfoReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return scalar({Scalar::Kind::Null}); }
  bool boolean(bool v) { return scalar({Scalar::Kind::Bool, 0, nullptr, v}); }
  bool number_integer(number_integer_t) { return scalar({Scalar::Kind::Signed}); }
  bool number_unsigned(number_unsigned_t v) { return scalar({Scalar::Kind::Unsigned, v}); }
  bool number_float(number_float_t, const string_t&) { return scalar({Scalar::Kind::Float}); }
  bool string(string_t& v) { return scalar({Scalar::Kind::String, 0, &v}); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Form::Object); }
  bool start_array(std::size_t) { return open(Form::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (depth_ != 1)
      return true;
    slot_ = kFieldCount;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (name == kFieldNames[i])
        slot_ = i;
    }
    extension_ = kExtensionCount;
    for (std::size_t i = 0; i < kExtensionCount; ++i) {
      if (name == kExtensionNames[i])
        extension_ = i;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // The record, once the top-level value closed complete.
  std::optional<InfoJson> take() {
    if (!complete_)
      return std::nullopt;
    return std::move(record_);
  }

 private:
  enum class Form { None, Object, Array };

  bool open(Form form) {
    if (depth_ == 0)
      form_ = form;
    // No field takes a container; only a value under an unknown key may be one.
    if (depth_ == 1 && (form_ == Form::Array || slot_ < kFieldCount))
      return false;
    if (depth_ == 1 && extension_ != kExtensionCount)
      extend(Scalar{Scalar::Kind::Null});  // of the wrong type, and passed over
    return ++depth_ <= kMaxDepth;
  }

  bool close() {
    if (--depth_ != 0)
      return true;
    if (form_ == Form::Array && position_ != kFieldCount)
      return false;
    for (std::size_t i : {kMurlId, kStarted, kMode, kPid, kSessionId, kState}) {
      if (!seen_[i])
        return false;
    }
    complete_ = true;
    return true;
  }

  bool scalar(const Scalar& v) {
    if (depth_ == 0)
      return false;  // a bare scalar is no record
    if (depth_ > 1)
      return true;  // inside a value under an unknown key
    std::size_t field = slot_;
    if (form_ == Form::Array) {
      if (position_ == kFieldCount)
        return false;
      field = position_++;
    }
    if (field == kFieldCount) {
      if (extension_ != kExtensionCount)
        extend(v);
      return true;
    }
    if (seen_[field])
      return false;
    seen_[field] = true;
    return assign(static_cast<Field>(field), v);
  }

  bool assign(Field field, const Scalar& v) {
    const bool is_string = v.kind == Scalar::Kind::String;
    InfoJson& r = record_;
    switch (field) {
      case kMurlId:
        return required_text(r.murl_id, v);
      case kStarted:
        return required_text(r.started, v);
      case kMode:
        return required_text(r.mode, v);
      case kSessionId:
        return required_text(r.session_id, v);
      case kPid: {
        std::uint32_t number = 0;
        if (as_u32(v, number)) {
          r.pid = number;
        } else if (is_string) {
          r.pid = std::move(*v.text);
        } else {
          return false;
        }
        return true;
      }
      case kState:
        for (std::size_t i = 0; is_string && i < kStateNames.size(); ++i) {
          if (*v.text == kStateNames[i]) {
            r.state = static_cast<PerchState>(i);
            return true;
          }
        }
        return false;
      case kParentPid: {
        std::uint32_t number = 0;
        if (v.kind == Scalar::Kind::Null)
          return true;
        if (!as_u32(v, number))
          return false;
        r.parent_pid = number;
        return true;
      }
      case kParentId:
        return optional_text(r.parent_id, v);
      case kAgentId:
        return optional_text(r.agent_id, v);
      case kCwd:
        return optional_text(r.cwd, v);
      case kFieldCount:
        break;
    }
    return false;
  }

  // Sets an extension from its value; one given twice is left empty, since
  // readers that keep the first and readers that keep the last would
  // disagree on it.
  void extend(const Scalar& v) {
    const bool twice = extension_seen_[extension_];
    extension_seen_[extension_] = true;
    const bool number = !twice && v.kind == Scalar::Kind::Unsigned;
    switch (static_cast<Extension>(extension_)) {
      case kExtAckVersion: {
        std::uint32_t version = 0;
        record_.ack_version.reset();
        if (number && as_u32(v, version))
          record_.ack_version = version;
        break;
      }
      case kExtMaxMessageBytes:
        record_.max_message_bytes.reset();
        if (number)
          record_.max_message_bytes = v.unsigned_value;
        break;
      case kExtListenLock:
        // Another writer may mean something else by the name: only a
        // boolean counts, and the last one given.
        if (v.kind == Scalar::Kind::Bool)
          record_.listen_lock = v.flag;
        break;
      case kExtAssistantPid: {
        std::uint32_t pid = 0;
        record_.assistant_pid.reset();
        if (number && as_u32(v, pid))
          record_.assistant_pid = pid;
        break;
      }
      case kExtensionCount:
        break;
    }
  }

  static bool required_text(std::string& out, const Scalar& v) {
    if (v.kind != Scalar::Kind::String)
      return false;
    out = std::move(*v.text);
    return true;
  }

  static bool optional_text(std::optional<std::string>& out, const Scalar& v) {
    if (v.kind == Scalar::Kind::Null)
      return true;
    if (v.kind != Scalar::Kind::String)
      return false;
    out = std::move(*v.text);
    return true;
  }

  Form form_ = Form::None;
  std::size_t depth_ = 0;
  std::size_t slot_ = kFieldCount;
  std::size_t extension_ = kExtensionCount;
  std::size_t position_ = 0;
  std::bitset<kFieldCount> seen_;
  std::bitset<kExtensionCount> extension_seen_;
  InfoJson record_{};
  bool complete_ = false;
};

}  // namespace

std::string_view to_string(PerchState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < kStateNames.size() ? kStateNames[index] : "unknown";
}

std::optional<InfoJson> parse_info(std::string_view text) {
  // The parser would skip a byte-order mark by itself; the record may not
  // have one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::nullopt;
  if (!is_valid_utf8(text))
    return std::nullopt;
  // The parser takes a NUL for the end of its input and would accept what
  // stands before it; JSON has no place for a raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos)
    return std::nullopt;
  InfoReader reader;
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &reader))
      return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return reader.take();
}

std::optional<InfoJson> read_info(const Perch& perch) {
  const auto text = read_file_bounded(perch.info_file(), kInfoRecordReadLimit);
  if (!text)
    return std::nullopt;
  return parse_info(*text);
}

std::optional<std::uint32_t> read_pid(const Perch& perch) {
  const auto info = read_info(perch);
  if (!info)
    return std::nullopt;
  if (const auto* number = std::get_if<std::uint32_t>(&info->pid))
    return *number;
  return std::nullopt;
}

std::optional<std::uint32_t> read_parent_pid(const Perch& perch) {
  const auto info = read_info(perch);
  return info ? info->parent_pid : std::nullopt;
}

std::optional<PerchState> read_state(const Perch& perch) {
  const auto info = read_info(perch);
  if (!info)
    return std::nullopt;
  return info->state;
}

}  // namespace kiv
