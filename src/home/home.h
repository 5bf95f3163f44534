// The kiv home, and every name on disk below it, built here and nowhere else.
//
//   home/                          Home::root()      KIV_HOME, else the default
//   home/murlery/                  Home::murlery()   made sure of when asked for;
//                                  Home::murlery_path() names it only
//   home/murlery/.registry         Murlery::registry_file()
//   home/murlery/.session-cache    Murlery::session_cache_file()
//   home/murlery/<id>/             Murlery::perch(id), never created here
//   home/murlery/<id>/ready        Perch::ready_file()      and the other
//   home/murlery/<id>/info.json    Perch::info_file()       perch files:
//   home/murlery/<id>/spool.db     Perch::spool_file()      .idle-ready,
//   home/murlery/<id>/inbox/       Perch::inbox_dir()       .has-messages, poison
//   home/murlery/<id>/inbox/*.msg  is_inbox_message_file()
//   home/murlery/<id>/.listen-lock Perch::listen_lock_file()  held by murl listen
//   <any file>.tmp-<n>             kTemporaryTag: a rewrite under way (file_io.h)
//   home/status/                   Home::status_dir()  made sure of when asked for;
//                                  Home::status_path() names it only
//   home/status/.tessel-wrapper-<n>.pid   is_wrapper_pid_file_name()
//   home/tessels/tracked, home/pulses, home/logs_latest   kLayout (the doctor's list)
//
// Getters named for a directory (murlery(), status_dir(), ensure_root())
// make sure of it; those named *_path(), *_file() or *_dir() of a perch are
// pure and touch nothing.
//
// A Home is resolved once, at the edge, from an environment lookup, and is
// then handed down to every operation; nothing below it reads the
// environment. Directories are made sure of (created when missing) each time
// a Murlery or the status directory is asked for, so an operation that takes
// its Murlery once checks the tree once. A directory that cannot be created
// is a fatal stop (FatalError), as is a home the environment cannot name:
// that stop comes at the first use of the home, so an operation that needs
// no path at all answers without one.
//
// Thread safety: Home, Murlery and Perch are immutable values; any thread may
// use them. Concurrent creation of the same directory by several threads or
// processes succeeds for all of them.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "home/agent_id.h"
#include "os/env.h"
#include "os/home_rules.h"

namespace kiv {

// The directories the product family expects below the home, as the doctor
// lists them; the core itself creates only murlery and status.
inline constexpr std::array<std::string_view, 5> kLayout = {"murlery", "tessels/tracked", "pulses",
                                                            "status", "logs_latest"};

// True for the name of a tessel wrapper pid file in the status directory:
// ".tessel-wrapper-" ... ".pid".
bool is_wrapper_pid_file_name(std::string_view name);

// True for a message file of an inbox: a name ending in ".msg" after
// something else (".msg" alone is no message file), case as written.
bool is_inbox_message_file(const std::filesystem::path& file);

// What a rewrite adds to a file's name for its temporary file beside it
// (file_io.h numbers it): "info.json.tmp-<n>".
inline constexpr std::string_view kTemporaryTag = ".tmp-";

class Murlery;

// The directory of one agent's perch; it may or may not exist.
class Perch {
 public:
  // The perch directory as found (a listing of the murlery) or as built by
  // Murlery::perch. Its parent is the murlery.
  explicit Perch(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  Murlery murlery() const;

  std::filesystem::path ready_file() const;
  std::filesystem::path idle_ready_file() const;
  std::filesystem::path has_messages_file() const;
  std::filesystem::path poison_file() const;
  std::filesystem::path info_file() const;
  std::filesystem::path spool_file() const;
  std::filesystem::path inbox_dir() const;
  std::filesystem::path listen_lock_file() const;

 private:
  std::filesystem::path dir_;
};

// The murlery directory: perches, the registry and the session cache.
class Murlery {
 public:
  explicit Murlery(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // The perch of `id` (not created); a rejected id creates nothing and is an
  // error value.
  std::expected<Perch, InvalidId> perch(std::string_view id) const;

  std::filesystem::path registry_file() const;
  std::filesystem::path session_cache_file() const;

 private:
  std::filesystem::path dir_;
};

class Home {
 public:
  // Applies the home rules to `env`: KIV_HOME when it is present, Unicode
  // and not empty, used verbatim (a relative path stays relative);
  // otherwise LOCALAPPDATA/kiv, else USERPROFILE/AppData/Local/kiv, else
  // the platform's last rule (home_rules.h: on POSIX the XDG data
  // directory). Creates nothing and never stops: a home that cannot be
  // named stops at first use.
  static Home from_environment(const EnvLookup& env);
  // The same for the environment of this process, read now.
  static Home from_process_environment();

  // A home at `root`, as KIV_HOME would name it.
  explicit Home(std::filesystem::path root);

  // The home directory path; the fatal stop when the environment named none.
  const std::filesystem::path& root() const;

  // Makes sure of the home directory and returns it.
  const std::filesystem::path& ensure_root() const;
  // Makes sure of the home and the murlery.
  Murlery murlery() const;
  // The id rule first (a rejected id touches nothing), then murlery().perch.
  std::expected<Perch, InvalidId> perch(std::string_view id) const;
  // Makes sure of the home and the status directory and returns it.
  std::filesystem::path status_dir() const;

  // The murlery and the status directory, named only: nothing is created,
  // and the fatal stop comes only when the environment named no home.
  std::filesystem::path murlery_path() const;
  std::filesystem::path status_path() const;

  // A path of kLayout below the home (not made sure of).
  std::filesystem::path layout_path(std::string_view relative) const;

 private:
  Home(std::filesystem::path root, std::string_view create_message);
  explicit Home(UnnamedHome unnamed);

  std::filesystem::path root_;
  std::string_view create_message_;
  std::optional<UnnamedHome> unnamed_;
};

// Makes sure `path` exists (anything standing there counts); otherwise
// creates it with all parents. A creation failure throws FatalError with
// `fixed_message` and, as its cause, the path and the operating-system
// error ("<path>: Not a directory (os error 20)").
void ensure_dir(const std::filesystem::path& path, std::string_view fixed_message);

}  // namespace kiv
