// murl doctor [--fix] [--json]
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/table.h"
#include "ops/doctor.h"
#include "os/file_io.h"

namespace murl_cli {
namespace {

struct DoctorArgs {
  bool fix = false;
  bool json = false;
};

Hue hue_of(kiv::CheckStatus status) {
  return status == kiv::CheckStatus::Pass   ? Hue::Green
         : status == kiv::CheckStatus::Warn ? Hue::Yellow
                                            : Hue::Red;
}

// The doctor expects the directories that the other programs of the family
// make; --fix makes them first, so a fresh home passes after one run. Best
// effort: what cannot be made, the doctor then reports as missing.
void make_layout(const kiv::Home& home) {
  home.ensure_root();
  for (const auto relative : kiv::kLayout) {
    (void)kiv::create_private_directories(home.layout_path(relative));
  }
}

int run_doctor(Console& console, const DoctorArgs& args) {
  if (args.fix)
    make_layout(kiv::Home::from_process_environment());
  const auto outcome = kiv::doctor_result(args.fix);
  // A failed check fails the command, also when the outcome is JSON, so that
  // scripts can test the status alone.
  const int status = outcome.fail_count > 0 ? kFailure : kSuccess;
  if (args.json) {
    const int printed = print_json(console, outcome);
    return printed != kSuccess ? printed : status;
  }
  Table table({"STATUS", "CHECK", "DETAIL"});
  for (const auto& check : outcome.checks) {
    table.add_row({{std::string(kiv::to_string(check.status)), hue_of(check.status)},
                   {check.name},
                   {check.detail}});
  }
  console.out << table.render(console.color, console.width) << std::to_string(outcome.pass_count)
              << " pass, " << std::to_string(outcome.warn_count) << " warn, "
              << std::to_string(outcome.fail_count) << " fail\n";
  return status;
}

}  // namespace

void register_doctor(CLI::App& app, CommandSet& commands) {
  auto args = std::make_shared<DoctorArgs>();
  CLI::App* doctor = add_command(app, commands, "doctor",
                                 "Check the kiv home, the perches, the registry and the agents",
                                 "murl doctor --fix");
  doctor->add_flag("--fix", args->fix, "Repair stale ready markers, registry rows and pid files");
  doctor->add_flag("--json", args->json, "Print the outcome as one line of JSON");
  doctor->callback([args, &commands] {
    commands.chosen = [args](Console& console) { return run_doctor(console, *args); };
  });
}

}  // namespace murl_cli
