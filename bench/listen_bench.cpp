// Direct delivery through a listening agent: 4 sender threads each deliver
// 25 messages to one listener, and the iteration ends when the listener has
// printed all 100. Ours: deliver_direct (registry lookup, connect, one
// frame) into `murl listen`, in two forms: acknowledged (the listener's
// record says it answers, so each frame waits for the answer that follows
// the journal's commit) and plain (the same listener with the acknowledged
// keys taken out of its record, so senders send and go, as they do to
// receivers that do not answer). Baseline: the same work on raw sockets and
// the SQLite C API, into kiv_baseline_listener (direct_baseline.h). The
// listeners are processes of their own, started once per medium, in a home
// on a memory file system and in one on the machine's disk, where every
// commit of the journal is a flush.
//
// The acknowledged form's floor, `direct_throughput/disk/floor`: the same
// senders into two kiv_baseline_listener processes that keep no journal,
// whose records are copies of a listener's, one of them advertising the
// acknowledged form. "Ours" is that one, the "baseline" the other, so the
// ratio is what the round trip alone costs against the plain frame, with
// both receivers doing next to nothing.
//
// The CPU ratio covers this process only, that is the senders; the
// listeners' own work shows in the real-time ratio. An iteration takes
// about a tenth of a second, so each repetition runs for 3 s to hold
// enough of them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_home.h"
#include "direct_baseline.h"
#include "home/home.h"
#include "listening_child.h"
#include "os/file_io.h"
#include "paired.h"
#include "storage/registry.h"
#include "wire/delivery.h"

namespace kiv::bench {
namespace {

constexpr int kSenders = 4;
constexpr int kEach = 25;
constexpr std::string_view kBody = "build finished: 214 tests passed, 0 failed";

enum class Form { Acknowledged, Plain };

// Writes `id`'s record as a copy of `model`'s, changed by `edit`.
template <typename Edit>
void write_record_from(const Murlery& murlery, std::string_view model, std::string_view id,
                       Edit edit) {
  auto record = nlohmann::json::parse(
      read_file_bounded(murlery.perch(model).value().info_file(), 1 << 16).value());
  edit(record);
  const auto perch = murlery.perch(id).value();
  if (create_private_directories(perch.dir()) ||
      !write_file_atomically(perch.info_file(), record.dump(), kTemporaryTag))
    throw std::runtime_error("cannot write " + perch.info_file().string());
}

// Without the acknowledged form's keys, senders treat a receiver as one
// that does not answer.
void take_out_acknowledged_keys(nlohmann::json& record) {
  record.erase("ack_version");
  record.erase("max_message_bytes");
}

// Started on first use and kept until the binary ends; the members go in
// reverse order, so the children are stopped before their home is removed.
struct Listeners {
  explicit Listeners(Medium medium) : home(medium) {
    home.activate();
    acknowledged = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_MURL, "listen", "bench-ack"}, "listening as bench-ack");
    plain = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_MURL, "listen", "bench-plain"}, "listening as bench-plain");
    write_record_from(Murlery(home.murlery()), "bench-plain", "bench-plain",
                      take_out_acknowledged_keys);
    baseline = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_BASELINE_LISTENER, home.murlery().string(), "bench-baseline"},
        "listening as bench-baseline");
    senders_registry.emplace(open_registry(Murlery(home.murlery())).value());
  }

  // The floor's receivers, started at their first use.
  std::pair<ListeningChild&, ListeningChild&> floor() {
    if (!floor_acknowledged) {
      const Murlery murlery(home.murlery());
      for (auto [child, id, form] :
           {std::tuple{&floor_acknowledged, "floor-ack", Form::Acknowledged},
            std::tuple{&floor_plain, "floor-plain", Form::Plain}}) {
        *child = std::make_unique<ListeningChild>(
            std::vector<std::string>{KIV_BASELINE_LISTENER, home.murlery().string(), id},
            std::string("listening as ") + id);
        // A receiver without the lock, which senders would otherwise probe.
        write_record_from(murlery, "bench-ack", id, [&](nlohmann::json& record) {
          record["murl_id"] = id;
          record.erase("listen_lock");
          if (form == Form::Plain)
            take_out_acknowledged_keys(record);
        });
      }
    }
    return {*floor_acknowledged, *floor_plain};
  }

  BenchHome home;
  std::unique_ptr<ListeningChild> acknowledged;
  std::unique_ptr<ListeningChild> plain;
  std::unique_ptr<ListeningChild> baseline;
  std::unique_ptr<ListeningChild> floor_acknowledged;
  std::unique_ptr<ListeningChild> floor_plain;
  // The senders stand for separate processes, each of which maps the
  // registry's shared memory once for its life. Threads of one process
  // would otherwise map and unmap it at every message whenever no other
  // thread has it open, each unmapping a flush on every core that a
  // process of one thread does not cause. Held for ours and the baseline
  // alike.
  std::optional<SqliteDb> senders_registry;
};

Listeners& listeners(Medium medium) {
  static Listeners in_memory(Medium::Memory);
  if (medium == Medium::Memory)
    return in_memory;
  static Listeners on_disk(Medium::Disk);
  return on_disk;
}

template <typename Send>
bool through(ListeningChild& listener, Send send) {
  const std::size_t before = listener.lines();
  std::vector<std::thread> senders;
  std::atomic<bool> all_sent{true};
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      const std::string from = "sender-" + std::to_string(s);
      for (int i = 0; i < kEach; ++i) {
        if (!send(from))
          all_sent = false;
      }
    });
  }
  for (auto& sender : senders)
    sender.join();
  return all_sent && listener.wait_for_lines(before + kSenders * kEach);
}

void direct_throughput(benchmark::State& state, Medium medium, Form form) {
  auto& l = listeners(medium);
  l.home.activate();
  ListeningChild& ours = form == Form::Acknowledged ? *l.acknowledged : *l.plain;
  const std::string ours_id = form == Form::Acknowledged ? "bench-ack" : "bench-plain";
  const Murlery murlery(l.home.murlery());
  const std::string murlery_text = l.home.murlery().string();
  bool ok = true;
  run_paired(
      state,
      [&] {
        ok = through(ours,
                     [&](const std::string& from) {
                       return deliver_direct(murlery, ours_id, from, kBody).delivered();
                     }) &&
             ok;
      },
      [&] {
        ok = through(*l.baseline,
                     [&](const std::string& from) {
                       return baseline_direct_send(murlery_text, "bench-baseline", from, kBody);
                     }) &&
             ok;
      });
  if (!ok)
    state.SkipWithError("a message did not come through");
  state.counters["messages"] = kSenders * kEach;
}

void acknowledged_floor(benchmark::State& state) {
  auto& l = listeners(Medium::Disk);
  l.home.activate();
  auto [acknowledged, plain] = l.floor();
  const Murlery murlery(l.home.murlery());
  bool ok = true;
  const auto to = [&](ListeningChild& receiver, const std::string& id) {
    return [&, id] {
      ok = through(receiver,
                   [&](const std::string& from) {
                     return deliver_direct(murlery, id, from, kBody).delivered();
                   }) &&
           ok;
    };
  };
  run_paired(state, to(acknowledged, "floor-ack"), to(plain, "floor-plain"));
  if (!ok)
    state.SkipWithError("a message did not come through");
  state.counters["messages"] = kSenders * kEach;
}

void options(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5);
}

BENCHMARK_CAPTURE(direct_throughput, memory_ack, Medium::Memory, Form::Acknowledged)
    ->Name("direct_throughput/memory/acknowledged")
    ->Apply(options);
BENCHMARK_CAPTURE(direct_throughput, memory_plain, Medium::Memory, Form::Plain)
    ->Name("direct_throughput/memory/plain")
    ->Apply(options);
BENCHMARK_CAPTURE(direct_throughput, disk_ack, Medium::Disk, Form::Acknowledged)
    ->Name("direct_throughput/disk/acknowledged")
    ->Apply(options);
BENCHMARK_CAPTURE(direct_throughput, disk_plain, Medium::Disk, Form::Plain)
    ->Name("direct_throughput/disk/plain")
    ->Apply(options);
BENCHMARK(acknowledged_floor)->Name("direct_throughput/disk/floor")->Apply(options);

}  // namespace
}  // namespace kiv::bench
