#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace histo {

int WriteChecked(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress, and no reason given
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

TerminalOutput::TerminalOutput(int in) : fd_(in) {
  // /dev/tty is a device of its own: what tells it is `in` is that `in`
  // belongs to this session.
  const pid_t session = getsid(0);
  if (session < 0 || tcgetsid(in) != session) return;
  const int tty = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return;
  fd_ = tty;
  owned_ = true;
}

TerminalOutput::~TerminalOutput() {
  if (owned_) close(fd_);
}

namespace {

// What the signal handlers need, kept where they can reach it. Everything a
// handler touches is set while the signals are held, or is a sig_atomic_t.
struct SharedState {
  volatile sig_atomic_t open = 0;
  // Raw mode is in force (and must be undone).
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t repaint = 0;
  int in = -1;
  int out = -1;
  termios saved{};
  termios rawMode{};
  char leave[64] = {};
  size_t leaveLength = 0;
  int wake[2] = {-1, -1};
  std::terminate_handler previousTerminate = nullptr;
  bool atExitRegistered = false;
};

SharedState g;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];
// The actions in force before Open(), put back by Close().
struct sigaction previousActions[kHandledCount];
bool installed[kHandledCount];

// Async-signal-safe: the leave bytes, then the modes the terminal had.
void GiveBack() {
  if (!g.raw) return;
  WriteFully(g.out, g.leave, g.leaveLength);
  tcsetattr(g.in, TCSANOW, &g.saved);
  g.raw = 0;
}

void TakeAgain() {
  if (g.open && !g.raw) {
    tcsetattr(g.in, TCSANOW, &g.rawMode);
    g.raw = 1;
  }
  g.repaint = 1;
}

void Wake() {
  if (g.wake[1] < 0) return;
  const char byte = 0;
  ssize_t ignored = write(g.wake[1], &byte, 1);  // a full pipe already wakes
  (void)ignored;
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SetDefault(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void OnSignal(int sig);

void Install(int sig) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void OnSignal(int sig) {
  const int savedErrno = errno;
  switch (sig) {
    case SIGWINCH:
      g.repaint = 1;
      Wake();
      break;
    case SIGCONT:
      TakeAgain();
      Wake();
      break;
    case SIGTSTP:
      GiveBack();
      SetDefault(SIGTSTP);
      Unblock(SIGTSTP);
      raise(SIGTSTP);  // stops here until SIGCONT
      Install(SIGTSTP);
      // Also when the stop did not happen (an orphaned process group).
      TakeAgain();
      Wake();
      break;
    default:  // the fatal ones
      GiveBack();
      SetDefault(sig);
      Unblock(sig);
      raise(sig);
      break;
  }
  errno = savedErrno;
}

void OnTerminate() {
  GiveBack();
  if (g.previousTerminate) g.previousTerminate();
  std::abort();
}

void AtExit() { GiveBack(); }

void CloseWakePipe() {
  for (int& fd : g.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Keeps the handled signals away while the shared state changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHandledSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

bool Terminal::Open(int in, int out) {
  if (open_ || g.open) {
    errno = EBUSY;
    return false;
  }
  termios saved;
  if (tcgetattr(in, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  SignalsHeld held;
  g.in = in;
  g.out = out;
  g.saved = saved;
  g.rawMode = raw;
  g.leaveLength = 0;
  g.repaint = 0;
  if (pipe(g.wake) == 0) {
    for (int fd : g.wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    g.wake[0] = g.wake[1] = -1;
  }
  g.raw = 1;
  if (tcsetattr(in, TCSANOW, &raw) != 0) {
    const int why = errno;
    g.raw = 0;
    CloseWakePipe();
    errno = why;
    return false;
  }
  g.open = 1;
  for (size_t i = 0; i < kHandledCount; ++i) {
    sigaction(kHandledSignals[i], nullptr, &previousActions[i]);
    // A signal the caller chose to ignore (nohup, a shell without job
    // control) stays ignored.
    installed[i] = previousActions[i].sa_handler != SIG_IGN;
    if (installed[i]) Install(kHandledSignals[i]);
  }
  g.previousTerminate = std::set_terminate(OnTerminate);
  if (!g.atExitRegistered) g.atExitRegistered = std::atexit(AtExit) == 0;
  in_ = in;
  out_ = out;
  open_ = true;
  return true;
}

void Terminal::Close() {
  if (!open_) return;
  SignalsHeld held;
  GiveBack();
  for (size_t i = 0; i < kHandledCount; ++i)
    if (installed[i]) sigaction(kHandledSignals[i], &previousActions[i], nullptr);
  std::set_terminate(g.previousTerminate);
  CloseWakePipe();
  g.open = 0;
  open_ = false;
}

int Terminal::wakeFd() const { return g.wake[0]; }

bool Terminal::TakeRepaint() {
  if (!g.repaint) return false;
  g.repaint = 0;
  char drain[64];
  if (g.wake[0] >= 0)
    while (read(g.wake[0], drain, sizeof drain) > 0) {
    }
  return true;
}

TerminalSize Terminal::Size() const {
  winsize ws{};
  TerminalSize size;
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

void Terminal::Write(std::string_view bytes) {
  SignalsHeld held;
  WriteFully(out_, bytes.data(), bytes.size());
}

void Terminal::Write(std::string_view bytes, std::string_view leave) {
  SignalsHeld held;
  WriteFully(out_, bytes.data(), bytes.size());
  g.leaveLength = leave.size() < sizeof g.leave ? leave.size() : sizeof g.leave;
  std::memcpy(g.leave, leave.data(), g.leaveLength);
}

unsigned char TerminalKeys::ReadKey() {
  for (;;) {
    int code;
    if (decoder_.Next(&code)) {
      if (code != KeyDecoder::kRefused) return static_cast<unsigned char>(code);
      display_.RingBell();
      continue;
    }
    if (next_ < have_) {
      decoder_.Feed(buffer_[next_++]);
      continue;
    }
    if (ended_) {
      if (decoder_.WaitMs() < 0) return kKeyEsc;
      decoder_.Timeout();
      continue;
    }
    display_.Refresh();
    Wait();
  }
}

void TerminalKeys::Wait() {
  pollfd fds[2] = {{terminal_.input(), POLLIN, 0}, {terminal_.wakeFd(), POLLIN, 0}};
  const int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, decoder_.WaitMs());
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) ended_ = true;
    return;
  }
  if (n == 0) {
    decoder_.Timeout();
    return;
  }
  if (fds[1].revents != 0) {
    // The repaint flag goes with the wake byte; the loop comes round to
    // Refresh().
    char drain[64];
    while (read(fds[1].fd, drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents == 0) return;
  const ssize_t got = read(terminal_.input(), buffer_, sizeof buffer_);
  if (got > 0) {
    have_ = static_cast<int>(got);
    next_ = 0;
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;
  }
}

}  // namespace histo
