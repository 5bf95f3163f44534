// bench_table RESULTS.json: prints the table of figures and ratios from one
// run of kiv_bench, read from Google Benchmark's JSON output
// (--benchmark_out=RESULTS.json --benchmark_out_format=json), as Markdown
// ready for the performance notes.
//
// Each figure is the median over the repetitions when the run repeated a
// benchmark, else its single result; a figure the run lacks prints as "-".
// Targets are reported as met or missed, and the exit status is 0 either way
// (1 only when the file cannot be read): timings on a shared machine are
// evidence to read, not a gate.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

double to_ns(double value, std::string_view unit) {
  if (unit == "us")
    return value * 1e3;
  if (unit == "ms")
    return value * 1e6;
  if (unit == "s")
    return value * 1e9;
  return value;
}

// The run name without the options that Google Benchmark appends
// ("/iterations:1", "/repeats:5", "/real_time", ...).
std::string base_name(std::string name) {
  for (std::string_view option : {"/iterations:", "/repeats:", "/real_time", "/min_time:"}) {
    if (const auto at = name.find(option); at != std::string::npos)
      name.erase(at);
  }
  return name;
}

// The entry that stands for each benchmark: its median, else its one run.
std::map<std::string, Json> entries(const Json& results) {
  std::map<std::string, Json> out;
  for (const auto& entry : results.at("benchmarks")) {
    if (entry.value("error_occurred", false))
      continue;
    const bool aggregate = entry.value("run_type", "") == "aggregate";
    if (aggregate && entry.value("aggregate_name", "") != "median")
      continue;
    if (!aggregate && entry.value("repetitions", 1) > 1)
      continue;
    out[base_name(entry.value("run_name", entry.value("name", "")))] = entry;
  }
  return out;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string duration(std::optional<double> ns) {
  if (!ns)
    return "-";
  if (*ns >= 1e9)
    return fixed(*ns / 1e9, 2) + " s";
  if (*ns >= 1e6)
    return fixed(*ns / 1e6, 2) + " ms";
  if (*ns >= 1e3)
    return fixed(*ns / 1e3, 1) + " µs";
  return fixed(*ns, 0) + " ns";
}

std::string mib(std::optional<double> kib) {
  if (!kib)
    return "-";
  return fixed(*kib / 1024.0, 1) + " MiB";
}

std::optional<double> divided(std::optional<double> value, double by) {
  if (!value)
    return std::nullopt;
  return *value / by;
}

class Table {
 public:
  explicit Table(std::map<std::string, Json> entries) : entries_(std::move(entries)) {}

  // Real time per iteration (or, with "cpu_time", this process's CPU time),
  // in nanoseconds.
  std::optional<double> time(const std::string& name, const char* clock = "real_time") const {
    const auto it = entries_.find(name);
    if (it == entries_.end())
      return std::nullopt;
    return to_ns(it->second.at(clock).get<double>(), it->second.value("time_unit", "ns"));
  }

  std::optional<double> counter(const std::string& name, const char* key) const {
    const auto it = entries_.find(name);
    if (it == entries_.end() || !it->second.contains(key))
      return std::nullopt;
    return it->second[key].get<double>();
  }

  // A paired benchmark's times (seconds per call) in nanoseconds.
  std::optional<double> paired_ns(const std::string& name, const char* key) const {
    return divided(counter(name, key), 1e-9);
  }

  // One row of the ratio table. The verdict goes by the real-time ratio; the
  // CPU-time ratio beside it shows how much of a difference is this
  // process's own work rather than waiting, which on a shared machine
  // includes waiting for other people's jobs.
  static void ratio_row(const std::string& what, std::optional<double> ours,
                        std::optional<double> baseline, std::optional<double> real_ratio,
                        std::optional<double> cpu_ratio, std::optional<double> target) {
    std::string verdict = "no figure";
    if (real_ratio)
      verdict = !target ? "context" : *real_ratio <= *target ? "met" : "MISSED";
    std::cout << "| " << what << " | " << duration(ours) << " | " << duration(baseline) << " | "
              << (real_ratio ? fixed(*real_ratio, 3) : "-") << " | "
              << (cpu_ratio ? fixed(*cpu_ratio, 3) : "-") << " | "
              << (target ? "<= " + fixed(*target, 2) : std::string("-")) << " | " << verdict
              << " |\n";
  }

  void paired_row(const std::string& what, const std::string& name,
                  std::optional<double> target) const {
    ratio_row(what, paired_ns(name, "ours_real"), paired_ns(name, "baseline_real"),
              counter(name, "ratio_real"), counter(name, "ratio_cpu"), target);
  }

  // Time per perch of one side of the list at 10,000 perches against 100.
  void growth_row(const std::string& what, const std::string& side,
                  std::optional<double> target) const {
    const auto per_perch = [&](const char* size, double perches, const std::string& clock) {
      return divided(paired_ns(std::string("list/") + size, (side + "_" + clock).c_str()), perches);
    };
    const auto ratio = [](std::optional<double> a,
                          std::optional<double> b) -> std::optional<double> {
      if (!a || !b || *b <= 0)
        return std::nullopt;
      return *a / *b;
    };
    const auto large = per_perch("10000", 10000, "real");
    const auto small = per_perch("100", 100, "real");
    ratio_row(what, large, small, ratio(large, small),
              ratio(per_perch("10000", 10000, "cpu"), per_perch("100", 100, "cpu")), target);
  }

  // Messages per second of one side of a paired throughput benchmark whose
  // iteration carries `messages` messages, and the time per message.
  void throughput_row(const std::string& label, const std::string& name, const std::string& side,
                      double messages) const {
    const auto per_iteration = paired_ns(name, (side + "_real").c_str());
    std::cout << "| " << label << " | "
              << (per_iteration ? fixed(messages / (*per_iteration * 1e-9), 0) : "-") << " | "
              << duration(divided(per_iteration, messages)) << " |\n";
  }

  // Throughput of the acknowledged form as a share of the plain form's:
  // plain time over acknowledged time, so 1 is as fast.
  static void share_row(const std::string& label, std::optional<double> acknowledged,
                        std::optional<double> plain, std::optional<double> at_least) {
    const auto ratio = acknowledged && plain && *acknowledged > 0
                           ? std::optional<double>(*plain / *acknowledged)
                           : std::nullopt;
    std::string verdict = "context";
    if (ratio && at_least)
      verdict = *ratio >= *at_least ? "met" : "MISSED";
    std::cout << "| " << label << " | " << (ratio ? fixed(*ratio, 3) : "-") << " | "
              << (at_least ? ">= " + fixed(*at_least, 2) : "-") << " | " << verdict << " |\n";
  }

  // The share on one medium.
  void form_ratio_row(const std::string& medium, std::optional<double> at_least) const {
    const std::string base = "direct_throughput/" + medium + "/";
    share_row(medium, paired_ns(base + "acknowledged", "ours_real"),
              paired_ns(base + "plain", "ours_real"), at_least);
  }

  // The same share against receivers that keep no journal: the floor's two
  // sides are the two forms, so the share is baseline over ours.
  void floor_row(const std::string& name) const {
    share_row("disk, receivers without a journal (floor)", paired_ns(name, "ours_real"),
              paired_ns(name, "baseline_real"), std::nullopt);
  }

  // A commit of `frames` frames: its time, and real and CPU time per frame.
  void journal_row(int frames) const {
    const std::string name = "journal_commit/disk/" + std::to_string(frames);
    const auto real = time(name);
    const auto cpu = time(name, "cpu_time");
    std::cout << "| " << frames << " | " << duration(real) << " | "
              << duration(divided(real, frames)) << " | " << duration(divided(cpu, frames))
              << " |\n";
  }

  // Median and 99th percentile of each side of a benchmark that keeps them.
  void percentile_rows(const std::string& name) const {
    for (const auto& [side, label] :
         {std::pair<const char*, const char*>{"ours", "murl ring"}, {"baseline", "baseline"}}) {
      std::cout << "| " << label << " | "
                << duration(paired_ns(name, (std::string(side) + "_median").c_str())) << " | "
                << duration(paired_ns(name, (std::string(side) + "_p99").c_str())) << " |\n";
    }
  }

  void figure_row(const std::string& what, const std::string& timed, double items, const char* item,
                  const std::string& peak) const {
    const auto taken = time(timed);
    std::cout << "| " << what << " | " << duration(taken) << " | "
              << (items > 0 && taken ? duration(*taken / items) + " per " + item : "-") << " | "
              << mib(counter(peak, "max_rss_kib")) << " |\n";
  }

 private:
  std::map<std::string, Json> entries_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_table RESULTS.json\n";
    return 1;
  }
  Json results;
  try {
    std::ifstream in(argv[1]);
    results = Json::parse(in);
  } catch (const std::exception& e) {
    std::cerr << "bench_table: cannot read " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  const Table t(entries(results));
  const auto context = results.value("context", Json::object());

  std::cout << "Run of " << context.value("date", "?") << " on " << context.value("num_cpus", 0)
            << " cores at " << context.value("mhz_per_cpu", 0)
            << " MHz; each figure is the median over the repetitions.\n\n"
            << "| operation | ours | baseline | ratio (real) | ratio (CPU) | target | |\n"
            << "|---|---|---|---|---|---|---|\n";
  t.paired_row("queued send", "queued_send/memory", 1.10);
  t.paired_row("queued send, home on disk", "queued_send/disk", std::nullopt);
  t.paired_row("list, 100 perches", "list/100", 1.25);
  t.paired_row("list, 1,000 perches", "list/1000", 1.25);
  t.paired_row("list, 10,000 perches", "list/10000", 1.25);
  t.growth_row("list per perch, 10,000 against 100 (ours)", "ours", 1.20);
  t.growth_row("list per perch, 10,000 against 100 (baseline)", "baseline", std::nullopt);
  for (const auto& [medium, where] :
       {std::pair<const char*, const char*>{"memory", "memory"}, {"disk", "on disk"}}) {
    for (const char* form : {"acknowledged", "plain"}) {
      t.paired_row(std::string("direct delivery, ") + form + ", " + where + ", 4 senders",
                   std::string("direct_throughput/") + medium + "/" + form, std::nullopt);
    }
  }

  std::cout << "\n| direct delivery, 4 senders | messages per second | per message |\n"
            << "|---|---|---|\n";
  for (const char* medium : {"memory", "disk"}) {
    const std::string base = std::string("direct_throughput/") + medium + "/";
    t.throughput_row(std::string("murl listen, acknowledged, ") + medium, base + "acknowledged",
                     "ours", 100);
    t.throughput_row(std::string("murl listen, plain frames, ") + medium, base + "plain", "ours",
                     100);
    t.throughput_row(std::string("baseline, ") + medium, base + "acknowledged", "baseline", 100);
  }
  std::cout << "\n| acknowledged against plain | throughput ratio | target | |\n"
            << "|---|---|---|---|\n";
  t.form_ratio_row("memory", std::nullopt);
  t.form_ratio_row("disk", 0.8);
  t.floor_row("direct_throughput/disk/floor");

  std::cout << "\n| frames per journal commit, on disk | per commit | per frame | CPU per frame |\n"
            << "|---|---|---|---|\n";
  for (const int frames : {1, 4, 16})
    t.journal_row(frames);

  std::cout << "\n| ring round trip | median | 99th percentile |\n|---|---|---|\n";
  t.percentile_rows("ring_round_trip");

  // Whole processes against the floor: a program that writes the same bytes,
  // linked like the suite (process_bench.cpp).
  std::cout << "\n| start-up | suite | floor | ratio (real) | ratio (CPU) | target | |\n"
            << "|---|---|---|---|---|---|---|\n";
  t.paired_row("suite --list", "suite_process/list", 1.10);
  t.paired_row("suite, the six JSON cases", "suite_process/json_cases", std::nullopt);
  t.paired_row("floor that also maps the maths library, against the floor",
               "suite_process/floor_libraries", std::nullopt);

  std::cout << "\n| figure | time | per item | peak RSS |\n|---|---|---|---|\n";
  t.figure_row("one list_result over 10,000 perches, in a process of its own",
               "peak_rss/list_result/10000", 10000, "perch", "peak_rss/list_result/10000");
  t.figure_row("the same process over an empty murlery", "peak_rss/list_result/0", 0, "",
               "peak_rss/list_result/0");
  t.figure_row("doctor, 1,000 perches, 100 refusing registry rows", "doctor/1000_perches_100_rows",
               1000, "perch", "");
  t.figure_row("to_json of a DoctorOutcome of 1,000 checks", "outcome_json/doctor_checks/1000",
               1000, "check", "");
  t.figure_row("to_json of a ListOutcome of 10,000 perches", "outcome_json/list_perches/10000",
               10000, "perch", "");
  t.figure_row("suite process: the six JSON cases (time above)", "", 0, "",
               "peak_rss/suite_json_cases");
  t.figure_row("suite process: all thirteen cases", "suite_process/all_cases", 0, "",
               "peak_rss/suite_all_cases");
  return 0;
}
