// Files of the kiv home on Windows: the session cache rewrite, and homes
// whose perches, markers and session cache are links to places outside the
// home. The linked homes are laid out by the Linux side before the run
// (windows_link_homes.cmake); the core must act on the home and never on
// what a link leads to. Windows removes a link itself; Wine acts on a link's
// target whatever it is asked, so there a link cannot be removed safely and
// stays where it is. Either way, what lies outside stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "home/home.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "ops_fixture.h"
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

DWORD attributes(const fs::path& path) {
  return GetFileAttributesW(path.c_str());
}

TEST(WindowsSessionCacheTest, StopRewritesTheCacheAndKeepsItsAttributes) {
  test_support::TempHome home;
  const fs::path cache = home.murlery() / ".session-cache";
  write_file(cache, "k\tghost\r\nk\tother\n");
  ASSERT_TRUE(SetFileAttributesW(cache.c_str(), FILE_ATTRIBUTE_HIDDEN));

  ASSERT_TRUE(stop_result(home.kiv_home(), std::string("ghost"), false));
  EXPECT_EQ(read_file(cache), "k\tother\n");
  EXPECT_NE(attributes(cache) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Nothing is left beside it.
  std::vector<fs::path> entries(fs::directory_iterator(home.murlery()), {});
  EXPECT_EQ(entries, std::vector<fs::path>{cache});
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

TEST(WindowsLinkedHomeTest, ASessionCacheThatIsALinkIsLeftAlone) {
  const fs::path dir = link_home("session-cache");
  ASSERT_TRUE(stop_result(Home(dir / "kiv"), std::string("ghost"), false));
  EXPECT_EQ(read_file(dir / "outside" / "cache"), "k\tghost\nk\tother\n");
}

}  // namespace
}  // namespace kiv
