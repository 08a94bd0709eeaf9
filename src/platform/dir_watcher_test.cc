// The directory watcher asked without waiting, as a server that polls asks it.
#include "platform/dir_watcher.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/e2e_util.h"

namespace histo {
namespace {

// Polls until `name` is among the names given (the system may tell a change
// a little later than it is made); every name given goes to `seen`.
bool PollFor(DirWatcher& w, const std::string& name, std::vector<std::string>* seen) {
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> names;
    if (w.Poll(&names)) {
      EXPECT_FALSE(names.empty());
      seen->insert(seen->end(), names.begin(), names.end());
    } else {
      EXPECT_TRUE(names.empty());
    }
    if (std::find(seen->begin(), seen->end(), name) != seen->end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DirWatcher, PollGivesTheNamesChangedSinceTheLastCallWithoutWaiting) {
  Scratch s;
  Spit(s.dir() / "OLD.TXT", "avant");
  std::unique_ptr<DirWatcher> w = WatchDirectory(s.dir().string(), WatchOptions{.holdSignals = false});
  ASSERT_NE(w, nullptr);
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(w->Poll(&names));  // nothing changed since the watch began
  EXPECT_EQ(names, std::vector<std::string>{});

  const struct {
    const char* what;
    void (*change)(const fs::path& dir);
    const char* name;
  } cases[] = {
      {"created", [](const fs::path& d) { Spit(d / "NEW.TXT", "@1\r\n"); }, "NEW.TXT"},
      {"written", [](const fs::path& d) { Spit(d / "OLD.TXT", "après"); }, "OLD.TXT"},
      {"renamed", [](const fs::path& d) { fs::rename(d / "NEW.TXT", d / "MOVED.TXT"); }, "MOVED.TXT"},
      {"removed", [](const fs::path& d) { fs::remove(d / "OLD.TXT"); }, "OLD.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(s.dir());
    std::vector<std::string> seen;
    EXPECT_TRUE(PollFor(*w, c.name, &seen));
  }
  // Once given, a change is not given again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (w->Poll(&names)) {
  }
  EXPECT_FALSE(w->Poll(&names));
  EXPECT_EQ(names, std::vector<std::string>{});
}

TEST(DirWatcher, MissingDirectoryCannotBeWatched) {
  Scratch s;
  errno = 0;
  EXPECT_EQ(WatchDirectory((s.dir() / "absent").string(), WatchOptions{.holdSignals = false}), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

#ifndef _WIN32
// A server that polls keeps the signals as they are: neither held nor caught.
TEST(DirWatcher, PollingLeavesTheSignalsAlone) {
  Scratch s;
  sigset_t before, after;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  struct sigaction actionsBefore[3], actionsAfter[3];
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &actionsBefore[i]);
  std::unique_ptr<DirWatcher> w = WatchDirectory(s.dir().string(), WatchOptions{.holdSignals = false});
  ASSERT_NE(w, nullptr);
  sigprocmask(SIG_BLOCK, nullptr, &after);
  for (int i = 0; i < 3; ++i) {
    sigaction(signals[i], nullptr, &actionsAfter[i]);
    EXPECT_EQ(sigismember(&after, signals[i]), sigismember(&before, signals[i])) << signals[i];
    EXPECT_EQ(actionsAfter[i].sa_handler, actionsBefore[i].sa_handler) << signals[i];
  }
}
#endif

}  // namespace
}  // namespace histo
