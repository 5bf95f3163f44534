// Files of the kiv home on Windows: bounded reads, marker writes, the
// session cache rewrite, and homes whose perches, markers, pid files and
// session cache are links to places outside the home or named pipes. Those
// homes are laid out by the Linux side before the run
// (windows_link_homes.cmake); the core must act on the home and never on
// what a link leads to, and never wait on a pipe. Windows removes a link itself; Wine acts on a
// link's target whatever it is asked, so there a link cannot be removed safely and stays where it
// is. Either way, what lies outside stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/inbox.h"
#include "agent/message_sink.h"
#include "agent/perch_access.h"
#include "home/home.h"
#include "home/perch.h"
#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "os/file_io.h"
#include "support/captured_stream.h"
#include "support/ops_fixture.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::present;
using test_support::read_file;
using test_support::write_file;

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The directory of one linked home, as windows_link_homes.cmake laid it out.
fs::path link_home(const char* name) {
  const char* root = std::getenv("KIV_TEST_LINK_HOMES");
  if (root == nullptr)
    throw std::runtime_error("KIV_TEST_LINK_HOMES is not set: run these tests through CTest");
  const fs::path dir = fs::path(root) / name;
  if (!fs::is_directory(dir / "outside"))
    throw std::runtime_error(dir.string() + " is not laid out: run these tests through CTest");
  return dir;
}

fs::path planted(const fs::path& path, std::string_view content) {
  write_file(path, content);
  return path;
}

DWORD attributes(const fs::path& path) {
  return GetFileAttributesW(path.c_str());
}

TEST(WindowsFileIoTest, BoundedReadsTakeDiskFilesUpToTheirLimitOnly) {
  test_support::TempHome home;
  const fs::path name = home.root() / "file";
  constexpr std::size_t kLimit = 100;
  struct Case {
    const char* name;
    std::function<fs::path()> plant;  // gives the name to read
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"empty file", [&] { return planted(name, ""); }, ""},
      {"file at the limit", [&] { return planted(name, std::string(kLimit, 'a')); },
       std::string(kLimit, 'a')},
      {"file one byte past the limit", [&] { return planted(name, std::string(kLimit + 1, 'a')); },
       std::nullopt},
      {"nothing", [&] { return name; }, std::nullopt},
      {"directory",
       [&] {
         fs::create_directory(name);
         return name;
       },
       std::nullopt},
      {"device", [] { return fs::path(L"\\\\.\\NUL"); }, std::nullopt},
      {"link to a file", [] { return link_home("session-cache") / "kiv/murlery/.session-cache"; },
       "k\tghost\nk\tother\n"},
      // Opened as a plain file, a pipe without a writer would wait for one.
      {"named pipe", [] { return link_home("stray") / "kiv/status/.tessel-wrapper-1.pid"; },
       std::nullopt},
      {"link to an endless device",
       [] { return link_home("stray") / "kiv/murlery/endless/info.json"; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(name);
    const auto read = read_file_bounded(c.plant(), kLimit);
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.read);
  }
}

TEST(WindowsMarkerTest, AMarkerIsWrittenInThePerchAndNowhereElse) {
  test_support::TempHome home;
  const fs::path perch_dir = home.murlery() / "agent";
  const Perch perch(perch_dir);
  const fs::path outside = home.root() / "outside.txt";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    bool empty_file_after;  // else a directory stays
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"a file with text", [](const fs::path& m) { write_file(m, "text"); }, true},
      // Emptying a second name of a file empties the file under every name.
      {"a second name of a file outside",
       [&](const fs::path& m) { fs::create_hard_link(outside, m); }, true},
      {"a directory", [](const fs::path& m) { fs::create_directories(m); }, false},
  };
  const std::pair<const char*, std::function<void()>> writers[] = {
      {".has-messages", [&] { mark_has_messages(perch); }},
      {"poison", [&] { write_poison(perch); }},
  };
  for (const auto& [marker, write] : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(marker) + " is " + c.name);
      fs::remove_all(perch_dir);
      fs::create_directories(perch_dir);
      write_file(outside, "keep");
      c.plant(perch_dir / marker);
      write();
      EXPECT_EQ(read_file(outside), "keep");
      EXPECT_EQ(fs::is_regular_file(perch_dir / marker), c.empty_file_after);
      if (c.empty_file_after) {
        EXPECT_EQ(read_file(perch_dir / marker), "");
      }
    }
  }
}

TEST(WindowsSessionCacheTest, StopRewritesTheCacheAndKeepsItsAttributes) {
  struct Case {
    const char* name;
    DWORD attributes;
    bool rewritten;
  };
  // A read-only cache refuses to be replaced, as it refuses to be written;
  // it stays as it is.
  const Case cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, true},
      {"hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
      {"read-only", FILE_ATTRIBUTE_READONLY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempHome home;
    const fs::path cache = home.murlery() / ".session-cache";
    write_file(cache, "k\tghost\r\nk\tother\n");
    ASSERT_TRUE(SetFileAttributesW(cache.c_str(), c.attributes));

    ASSERT_TRUE(stop_result(home.kiv_home(), std::string("ghost"), false));
    EXPECT_EQ(read_file(cache), c.rewritten ? "k\tother\n" : "k\tghost\r\nk\tother\n");
    EXPECT_EQ(attributes(cache) & c.attributes, c.attributes);
    // Nothing is left beside it.
    std::vector<fs::path> entries(fs::directory_iterator(home.murlery()), {});
    EXPECT_EQ(entries, std::vector<fs::path>{cache});
    SetFileAttributesW(cache.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(WindowsLinkedHomeTest, StopRemovesALinkedPerchAndNothingItLeadsTo) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "stop --all" : "stop agent");
    const fs::path dir = link_home(all ? "stop-all" : "stop-one");
    const auto stopped = stop_result(Home(dir / "kiv"), std::string("agent"), all);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->stopped, std::vector<std::string>{"agent"});
    EXPECT_EQ(read_file(dir / "outside" / "perch" / "keep.txt"), "kept");
    EXPECT_EQ(read_file(dir / "outside" / "perch" / "inbox" / "a.msg"), "kept");
    EXPECT_FALSE(present(dir / "outside" / "perch" / "poison"));
    EXPECT_EQ(present(dir / "kiv" / "murlery" / "agent"), under_wine());
  }
}

TEST(WindowsLinkedHomeTest, MarkersThatAreLinksAreNeverFollowed) {
  const fs::path dir = link_home("markers");
  const Home home(dir / "kiv");
  const fs::path perch = dir / "kiv" / "murlery" / "agent";
  // Online by its ready marker, but with no listener: the message is queued,
  // which raises .has-messages.
  const auto sent = send_result(home, "agent", "me", "hello");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->status, SendStatus::Sent);
  // Writes poison, then clears every marker and the inbox's messages.
  ASSERT_TRUE(stop_result(home, std::string("agent"), false));

  for (const char* name : {"ready", "poison", ".idle-ready", ".has-messages", "inbox/a.msg"}) {
    EXPECT_EQ(read_file(dir / "outside" / name), "kept") << name;
  }
  for (const char* name : {"ready", "poison", ".idle-ready", ".has-messages"}) {
    EXPECT_EQ(present(perch / name), under_wine()) << name;
  }
  EXPECT_TRUE(present(perch / "info.json"));
  EXPECT_TRUE(present(perch / "spool.db"));
}

TEST(WindowsLinkedHomeTest, AnAgentRefusesAPerchThatIsALink) {
  const fs::path dir = link_home("agent-perch");
  const Home home(dir / "kiv");
  EXPECT_EQ(perch_presence(home.perch("agent").value()), PerchPresence::Unusable);
  test_support::CapturedStream out;
  test_support::CapturedStream notes;
  MessageSink sink(out.file(), notes.file(), OutputForm::Human);
  EXPECT_FALSE(read_inbox(home, "agent", DrainMode::Consume, 1 << 20, sink));
  std::vector<fs::path> outside(fs::directory_iterator(dir / "outside" / "perch"), {});
  EXPECT_EQ(outside, std::vector<fs::path>{dir / "outside" / "perch" / "keep.txt"});
}

TEST(WindowsLinkedHomeTest, ASessionCacheThatIsALinkIsLeftAlone) {
  const fs::path dir = link_home("session-cache");
  ASSERT_TRUE(stop_result(Home(dir / "kiv"), std::string("ghost"), false));
  EXPECT_EQ(read_file(dir / "outside" / "cache"), "k\tghost\nk\tother\n");
}

TEST(WindowsLinkedHomeTest, MarkersThatLinkToNothingMakeNothingOutside) {
  const fs::path dir = link_home("dangling-markers");
  const Home home(dir / "kiv");
  // Offline: the message is queued, which raises .has-messages.
  const auto sent = send_result(home, "agent", "me", "hello");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->status, SendStatus::Queued);
  ASSERT_TRUE(stop_result(home, std::string("agent"), false));
  EXPECT_FALSE(present(dir / "outside" / "poison"));
  EXPECT_FALSE(present(dir / "outside" / "has-messages"));
}

TEST(WindowsLinkedHomeTest, DoctorRepairsNeverRemoveWhatALinkLeadsTo) {
  const fs::path dir = link_home("doctor");
  const fs::path kiv = dir / "kiv";
  const auto outcome = doctor_result(Home(kiv), test_support::table_lookup({}), true);

  EXPECT_EQ(read_file(dir / "outside" / "ready"), "kept");
  EXPECT_EQ(read_file(dir / "outside" / "pid"), "4000000000");
  EXPECT_EQ(present(kiv / "murlery" / "stale" / "ready"), under_wine());
  EXPECT_EQ(present(kiv / "status" / ".tessel-wrapper-1.pid"), under_wine());
  // What the repairs say matches what they did.
  const auto detail = [&](const std::string& name) {
    const auto it = std::ranges::find(outcome.checks, name, &DoctorCheck::name);
    return it == outcome.checks.end() ? std::string("(no check)") : it->detail;
  };
  if (under_wine()) {
    EXPECT_TRUE(detail("perch:stale").starts_with("stale -- could not remove ready file: "))
        << detail("perch:stale");
    EXPECT_TRUE(detail("pid:.tessel-wrapper-1.pid")
                    .starts_with("dead pid 4000000000 -- could not remove: "))
        << detail("pid:.tessel-wrapper-1.pid");
  } else {
    EXPECT_EQ(detail("perch:stale"), "stale -- removed ready file");
    EXPECT_EQ(detail("pid:.tessel-wrapper-1.pid"), "dead pid 4000000000 -- removed");
  }
}

TEST(WindowsStrayFilesTest, NamedPipesAndEndlessDevicesBlockNothing) {
  // Named pipes stand at the info.json, poison and .has-messages of the
  // perch piped (online by its ready marker), at a wrapper's pid file and
  // at the session cache; the info.json of the perch endless is a link to
  // an endless device. Every operation answers as for files it cannot read.
  const fs::path dir = link_home("stray");
  const fs::path kiv = dir / "kiv";
  const Home home(kiv);

  // Without a readable record, piped is online on its ready marker alone
  // and endless is not listed at all.
  const auto listed = list_result(home, false, false, false);
  ASSERT_EQ(listed.online.size(), 1u);
  EXPECT_EQ(listed.online[0].id, "piped");
  EXPECT_EQ(listed.online[0].state, "unknown");
  EXPECT_TRUE(listed.offline.empty());

  const auto sent = send_result(home, "piped", "me", "hello");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->status, SendStatus::Sent);
  EXPECT_TRUE(present(kiv / "murlery" / "piped" / "spool.db"));

  const auto checked = doctor_result(home, test_support::table_lookup({}), true);
  const auto pid_files = std::ranges::find(checked.checks, "pid files", &DoctorCheck::name);
  ASSERT_NE(pid_files, checked.checks.end());
  EXPECT_EQ(pid_files->detail, "0 wrapper pid files, all alive");

  // Without a readable record the perch goes. (Wine deletes no named pipe
  // through a handle, so there the pipes themselves stay, and the perch
  // with them; Windows has none to delete.)
  ASSERT_TRUE(stop_result(home, std::string("piped"), false));
  EXPECT_FALSE(present(kiv / "murlery" / "piped" / "ready"));
  EXPECT_FALSE(present(kiv / "murlery" / "piped" / "spool.db"));
}

}  // namespace
}  // namespace kiv
