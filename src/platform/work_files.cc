/*
 * Keeps a fixed table of file names that a signal handler unlinks before the signal takes its
 * earlier course. The first registration installs the handlers and forgetting the last name puts
 * the old ones back; both edit the table with the signals blocked. A separate sweep deletes what
 * dead runs left, known by age and by a lock that is free.
 */
#include "platform/work_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_system.h"

namespace histo {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kNameSize = 64;

// Read by the handler: a slot's name is complete before `used` is set, and
// changes only while the signals are held.
struct Slot {
  volatile sig_atomic_t used = 0;
  char name[kNameSize] = {};
  int lockFd = -1;
};
Slot slots[kMaxWorkFiles];
int registered = 0;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed[sizeof kSignals / sizeof kSignals[0]];

int IndexOf(int sig) {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (kSignals[i] == sig) return static_cast<int>(i);
  return -1;
}

// Async-signal-safe.
void OnFatalSignal(int sig) {
  // The handler may interrupt code that is about to read errno, and unlink can change it.
  const int savedErrno = errno;
  for (Slot& s : slots)
    if (s.used) unlink(s.name);
  int i = IndexOf(sig);
  // Must come before raise, or the signal would enter this handler again instead of its previous
  // course.
  if (i >= 0) sigaction(sig, &previous[i], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);  // pending until the signal is let through just below
  // The signal is blocked while its handler runs; unblocking delivers the raised one here. Under
  // the default action the process ends at this line; a previous handler that returns comes back
  // to it.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  errno = savedErrno;
}

void Install() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    // An ignored signal, such as SIGHUP under nohup, keeps its disposition, and Uninstall skips it
    // too.
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (!installed[i]) continue;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // Keeps a second of these signals from interrupting the removal loop.
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, nullptr);
  }
}

void Uninstall() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
}

}  // namespace

WorkSignalsHeld::WorkSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  // The caller's mask is saved, so holds can nest: the inner one's end leaves the signals blocked
  // for the outer one.
  sigprocmask(SIG_BLOCK, &set, &old_);
}

WorkSignalsHeld::~WorkSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void RegisterWorkFile(std::string_view name, int lockFd) {
  WorkSignalsHeld held;
  for (Slot& s : slots) {
    if (s.used || name.size() >= kNameSize) continue;
    std::memcpy(s.name, name.data(), name.size());
    s.name[name.size()] = '\0';
    s.lockFd = lockFd;
    s.used = 1;
    if (registered++ == 0) Install();
    return;
  }
  // Reached when the table is full or the name too long. The descriptor belongs to this function
  // from the call on, so it is closed even then.
  if (lockFd >= 0) close(lockFd);
}

void ForgetWorkFile(std::string_view name) {
  WorkSignalsHeld held;
  for (Slot& s : slots) {
    if (!s.used || name != s.name) continue;
    s.used = 0;
    if (s.lockFd >= 0) close(s.lockFd);
    s.lockFd = -1;
    if (--registered == 0) Uninstall();
    return;
  }
}

void RemoveStaleWorkFiles() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  while (struct dirent* d = readdir(dir)) {
    if (!IsWorkFileName(d->d_name)) continue;
    // O_NONBLOCK keeps a FIFO of that name from stalling the open, and O_NOFOLLOW makes a symbolic
    // link fail.
    int fd = openat(dirfd(dir), d->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    // `again` looks the name up once the lock is won: unlinkat goes by name, which may by then
    // lead to another file than `fd`. On age, 5 seconds is still too new, 6 is stale.
    struct stat st, again;
    // Held by a live run, or so new that its run may not have locked it yet:
    // not stale.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && now.tv_sec - st.st_mtime > 5 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirfd(dir), d->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_ino == st.st_ino && again.st_dev == st.st_dev)
      unlinkat(dirfd(dir), d->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

}  // namespace histo
