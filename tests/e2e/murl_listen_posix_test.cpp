// `murl listen` where only POSIX can put it: an output pipe nobody reads,
// an id that is not UTF-8, a perch swapped for a link while it listens.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/murl_fixture.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "support/background_process.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/temp_home.h"

extern char** environ;

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::agent_ids;
using test_support::TempHome;

using test_support::kWait;

// `murl listen` with its standard output into a pipe that this test holds
// open and never reads, so that the listener's writes block once the pipe
// is full; standard error goes to a file. SIGHUP and SIGINT start with
// their default reactions unless `inherit_signals` keeps what this process
// has.
class StuckListener {
 public:
  StuckListener(const TempHome& home, const std::vector<std::string>& args,
                bool inherit_signals = false)
      : err_file_(home.root() / "listen.err") {
    int fds[2];
    if (::pipe(fds) != 0)
      throw std::runtime_error("pipe");
    unread_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv = {MURL_EXE, "listen"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& arg : argv)
      raw.push_back(arg.data());
    raw.push_back(nullptr);
    std::vector<std::string> env_text = {"KIV_HOME=" + home.home().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("KIV_HOME=", 0) != 0)
        env_text.emplace_back(*entry);
    }
    std::vector<char*> env;
    for (auto& entry : env_text)
      env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!inherit_signals) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGHUP);
      sigaddset(&defaults, SIGINT);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    const int spawned = posix_spawn(&pid_, MURL_EXE, &actions, &attributes, raw.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0)
      throw std::runtime_error("posix_spawn");
  }
  ~StuckListener() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(unread_);
  }
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;

  std::string err() const {
    try {
      return test_support::read_file(err_file_);
    } catch (const std::exception&) {
      return {};
    }
  }
  bool wait_for_err(const std::string& text) const {
    for (auto deadline = std::chrono::steady_clock::now() + kWait;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (err().find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  void signal(int number) const { ::kill(pid_, number); }
  // The exit status, or 128 + the signal; absent while it still runs after
  // `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  fs::path err_file_;
  int unread_ = -1;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

class ListenPosixTest : public ::testing::Test {
 protected:
  test_support::RunResult murl(std::vector<std::string> args,
                               test_support::RunOptions options = {}) const {
    options.timeout = kWait;
    return test_support::run_murl(home_, std::move(args), std::move(options));
  }
  Perch perch() const { return home_.kiv_home().perch("alice").value(); }

  TempHome home_{"kiv"};
};

// A reader that stopped reading holds the listener in a write; every way to
// stop it must still end it, and take it off the map.
TEST_F(ListenPosixTest, EveryStopWorksWhileTheOutputIsBlocked) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(signal);
    StuckListener listener(home_, {"alice"});
    ASSERT_TRUE(listener.wait_for_err("listening as alice")) << listener.err();
    // Far more than a pipe holds: the line of it blocks.
    const auto sent =
        murl({"send", "--from", "bob", "alice"}, {.stdin_text = std::string(1 << 20, 'x')});
    ASSERT_EQ(sent.exit_code, 0) << sent.err;
    std::this_thread::sleep_for(300ms);
    if (signal != 0) {
      listener.signal(signal);
    } else {
      test_support::write_file(perch().poison_file(), "");
    }
    EXPECT_EQ(listener.wait_exit(kWait), 0) << listener.err();
    EXPECT_FALSE(path_exists(perch().ready_file()));
    EXPECT_EQ(agent_ids(home_.kiv_home().murlery()), std::vector<std::string>{});
    fs::remove(perch().poison_file());
    // The message it could not print waits in its spool; read here, or the
    // next listener's first drain would block on it before it announces.
    EXPECT_EQ(murl({"inbox", "alice"}).exit_code, 0);
  }
}

// Someone moves the perch away while the listener runs and puts a link to
// their own directory in its place: the listener goes on in the directory
// it opened, and reads, writes and removes nothing behind the link.
// Started to outlive its terminal (nohup: SIGHUP ignored from the start), a
// listener keeps ignoring the hangup; SIGTERM still stops it cleanly.
TEST_F(ListenPosixTest, UnderNohupAHangupDoesNotStopIt) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGHUP, &ignore, &before);
  StuckListener listener(home_, {"alice"}, true);  // inherits the ignored SIGHUP
  ::sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(listener.wait_for_err("listening as alice")) << listener.err();
  listener.signal(SIGHUP);
  EXPECT_FALSE(listener.wait_exit(500ms).has_value());
  EXPECT_TRUE(path_exists(perch().ready_file()));
  listener.signal(SIGTERM);
  EXPECT_EQ(listener.wait_exit(kWait), 0) << listener.err();
  EXPECT_FALSE(path_exists(perch().ready_file()));
}

TEST_F(ListenPosixTest, APerchSwappedForALinkIsNotFollowed) {
  test_support::BackgroundProcess listener({MURL_EXE, "listen", "alice"}, home_.child_env());
  ASSERT_TRUE(listener.wait_for_err("listening as alice", kWait)) << listener.err();
  const fs::path moved = home_.root() / "moved";
  const fs::path elsewhere = home_.root() / "elsewhere";
  fs::rename(perch().dir(), moved);
  fs::create_directories(elsewhere);
  test_support::write_file(elsewhere / "poison", "");
  test_support::write_file(elsewhere / ".has-messages", "");
  fs::create_directory_symlink(elsewhere, perch().dir());

  // Several looks at its perch later, still running.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(listener.wait_exit(0ms).has_value()) << listener.err();
  listener.signal(SIGTERM);
  EXPECT_EQ(listener.wait_exit(kWait), 0) << listener.err();

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(elsewhere))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{".has-messages", "poison"}));
  // Its own perch, wherever it went, lost its ready.
  EXPECT_TRUE(fs::exists(moved / "info.json"));
  EXPECT_FALSE(fs::exists(moved / "ready"));
}

// Under the umask most systems ship, every directory and file that murl
// makes in a fresh home is its owner's alone.
TEST_F(ListenPosixTest, EverythingMadeInAFreshHomeIsPrivateUnderAWideUmask) {
  const mode_t old_umask = ::umask(022);
  {
    test_support::BackgroundProcess listener({MURL_EXE, "listen", "alice"}, home_.child_env());
    EXPECT_TRUE(listener.wait_for_err("listening as alice", kWait)) << listener.err();
    EXPECT_TRUE(listener.freeze(kWait));
    // Queued while it cannot answer; marked by .has-messages.
    const auto sent = murl({"send", "--from", "bob", "alice", "hi"});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    listener.signal(SIGCONT);
    listener.signal(SIGTERM);
    EXPECT_EQ(listener.wait_exit(kWait), 0) << listener.err();
  }
  EXPECT_EQ(murl({"stop", "alice"}).exit_code, 0);
  ::umask(old_umask);

  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(home_.home());
       it != fs::recursive_directory_iterator(); ++it) {
    SCOPED_TRACE(it->path().string());
    const auto mode = it->symlink_status().permissions();
    if (it->is_directory()) {
      EXPECT_EQ(mode, fs::perms(0700));
    } else {
      EXPECT_EQ(mode, fs::perms(0600));
      ++files;
    }
  }
  EXPECT_EQ(fs::status(home_.home()).permissions(), fs::perms(0700));
  // info.json, .listen-lock, spool.db, .registry at least.
  EXPECT_GE(files, 4u);
}

TEST_F(ListenPosixTest, AnIdThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  const auto listened = murl({"listen", "al\xffice"});
  EXPECT_NE(listened.exit_code, 0);
  EXPECT_NE(listened.err.find("not valid UTF-8"), std::string::npos) << listened.err;
  EXPECT_FALSE(path_exists(home_.murlery() / "al\xffice"));
  EXPECT_FALSE(path_exists(home_.murlery() / ".registry"));
}

}  // namespace
}  // namespace kiv
