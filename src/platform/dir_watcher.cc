#include "platform/dir_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace histo {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopped = 0;  // a stop signal came while waiting
void OnStop(int) { stopped = 1; }

class InotifyWatcher : public DirWatcher {
 public:
  InotifyWatcher(int fd, sigset_t waiting) : fd_(fd), waiting_(waiting) {}
  ~InotifyWatcher() override { close(fd_); }

  bool Wait(std::chrono::milliseconds settle, std::vector<std::string>* names) override {
    names->clear();
    bool stop = false;
    // Blocks until the first change (timeout -1), then gathers for `settle`.
    while (!stop) {
      if (!Read(names->empty() ? nullptr : &settle, names, &stop)) break;
    }
    return !stop;
  }

  bool Poll(std::vector<std::string>* names) override {
    names->clear();
    while (Drain(names) > 0) {
    }
    return !names->empty();
  }

 private:
  // One ppoll with the stop signals let through; false when the wait ended
  // with nothing more to read (the settling time passed).
  bool Read(const std::chrono::milliseconds* timeout, std::vector<std::string>* names, bool* stop) {
    pollfd p{fd_, POLLIN, 0};
    timespec ts{};
    if (timeout) ts = timespec{static_cast<time_t>(timeout->count() / 1000), static_cast<long>(timeout->count() % 1000) * 1000000};
    stopped = 0;
    int n = ppoll(&p, 1, timeout ? &ts : nullptr, &waiting_);
    if (stopped) {
      *stop = true;
      return false;
    }
    if (n < 0) return errno == EINTR;
    if (n == 0) return false;
    Drain(names);
    return true;
  }

  // One read of the queued events (the descriptor does not block); the
  // bytes read, 0 or less when there were none.
  ssize_t Drain(std::vector<std::string>* names) {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->mask & IN_Q_OVERFLOW) names->emplace_back();
      if (e->len > 0) names->push_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    return got;
  }

  int fd_;
  sigset_t waiting_;  // the mask while waiting
};

}  // namespace

std::unique_ptr<DirWatcher> WatchDirectory(const std::string& dir, WatchOptions options) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return nullptr;
  if (inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  sigset_t waiting;
  sigprocmask(SIG_BLOCK, nullptr, &waiting);
  if (options.holdSignals) {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kStopSignals) {
      sigaction(sig, &action, nullptr);
      sigaddset(&held, sig);
    }
    sigprocmask(SIG_BLOCK, &held, nullptr);
    for (int sig : kStopSignals) sigdelset(&waiting, sig);
  }
  return std::make_unique<InotifyWatcher>(fd, waiting);
}

}  // namespace histo
