#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace histo {
namespace {

// A pseudo-terminal of 80x25: histo's side is `slave`, the test plays the
// terminal on `master`.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    SetSize(80, 25);
    ASSERT_EQ(tcgetattr(slave_, &initial_), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  void SetSize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // What histo has written so far.
  std::string Output() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  bool Restored() {
    termios now;
    tcgetattr(slave_, &now);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag &&
           now.c_oflag == initial_.c_oflag && now.c_cc[VMIN] == initial_.c_cc[VMIN];
  }

  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
};

// Opens the terminal on `fd` and shows three lines on it, the cursor left on
// the first: the leave bytes must bring it below them.
void OpenAndShow(Terminal& t, TerminalDisplay& display, Screen& screen, int fd) {
  if (!t.Open(fd, fd)) std::_Exit(99);
  screen.Write("Tri 1");
  screen.LineEnd();
  screen.Write("       1");
  screen.LineEnd();
  screen.Write(" 0 erreur");
  screen.PlaceCursor(1, 1);
  display.Flush(screen);
}

TEST_F(PtyTest, RawModeForTheRunAndTheModesBackAfter) {
  {
    Terminal t;
    ASSERT_TRUE(t.Open(slave_, slave_));
    termios raw;
    tcgetattr(slave_, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | IEXTEN));
    EXPECT_TRUE(raw.c_lflag & ISIG);  // Ctrl-C, Ctrl-\ and Ctrl-Z still work
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    Terminal second;
    EXPECT_FALSE(second.Open(slave_, slave_));  // one at a time
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(t.Size(), (TerminalSize{80, 25}));
  }  // closed by its destructor
  EXPECT_TRUE(Restored());
}

// Drawing with standard output elsewhere: /dev/tty when it is the terminal
// keys come from, else that terminal's own descriptor.
TEST_F(PtyTest, TerminalOutputIsTheTerminalOfTheKeys) {
  {
    TerminalOutput out(slave_);  // /dev/tty, if any, is another terminal
    EXPECT_EQ(out.fd(), slave_);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The pty becomes the controlling terminal of a new session.
    if (setsid() < 0 || ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(2);
    TerminalOutput out(slave_);
    if (out.fd() == slave_) _exit(3);
    _exit(WriteChecked(out.fd(), "via /dev/tty") == 0 ? 0 : 4);
  }
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(Output(), "via /dev/tty");
}

TEST(WriteChecked, GivesTheReasonOfAFailedWrite) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteChecked(full, "x"), ENOSPC);
  EXPECT_EQ(WriteChecked(full, ""), 0);
  close(full);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(WriteChecked(p[1], std::string(1000, 'x')), 0);
  char buffer[1000];
  EXPECT_EQ(read(p[0], buffer, sizeof buffer), 1000);
  close(p[0]);
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteChecked(p[1], "x"), EPIPE);
  signal(SIGPIPE, previous);
  close(p[1]);
}

TEST_F(PtyTest, FirstFrameKeepsShellLinesInScrollbackAndLeaveGoesBelowTheLines) {
  {
    Terminal t;
    TerminalDisplay display(t);
    Screen screen;
    OpenAndShow(t, display, screen, slave_);
    t.Close();
  }
  const std::string out = Output();
  const std::string scroll(24, '\n');
  ASSERT_EQ(out.substr(0, scroll.size()), scroll);
  EXPECT_EQ(out.substr(scroll.size(), 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[3;1H\r\n");
  EXPECT_TRUE(Restored());
}

class FatalSignal : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(FatalSignal, GivesTheTerminalBackThenEndsTheProgram) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        rlimit none{};  // no core file
        setrlimit(RLIMIT_CORE, &none);
        Terminal t;
        TerminalDisplay display(t);
        Screen screen;
        OpenAndShow(t, display, screen, slave_);
        raise(sig);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_TRUE(Restored());
  const std::string out = Output();
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[3;1H\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGINT: return "INT";
                             case SIGTERM: return "TERM";
                             case SIGHUP: return "HUP";
                             default: return "QUIT";
                           }
                         });

// Out of range inside a noexcept function: std::terminate, as for any
// exception nobody catches.
void LoseAnException(const std::vector<int>& v) noexcept { (void)v.at(v.size()); }

TEST_F(PtyTest, UncaughtExceptionAndExitGiveTheTerminalBack) {
  EXPECT_DEATH(
      {
        rlimit none{};  // no core file
        setrlimit(RLIMIT_CORE, &none);
        Terminal t;
        TerminalDisplay display(t);
        Screen screen;
        OpenAndShow(t, display, screen, slave_);
        LoseAnException({});
      },
      "terminate called");
  EXPECT_TRUE(Restored());
  EXPECT_NE(Output().find("\x1b[3;1H\r\n"), std::string::npos);

  EXPECT_EXIT(
      {
        Terminal t;
        TerminalDisplay display(t);
        Screen screen;
        OpenAndShow(t, display, screen, slave_);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(Restored());
  EXPECT_NE(Output().find("\x1b[3;1H\r\n"), std::string::npos);
}

TEST_F(PtyTest, KeysAreDecodedAndRefusedCharactersRing) {
  Terminal t;
  ASSERT_TRUE(t.Open(slave_, slave_));
  TerminalDisplay display(t);
  TerminalKeys keys(t, display);
  Type("\x1b[21~\xc3\xa9\r");
  EXPECT_EQ(keys.ReadKey(), kKeyExtended);
  EXPECT_EQ(keys.ReadKey(), kKeyF10);
  EXPECT_EQ(keys.ReadKey(), 130);  // é
  EXPECT_EQ(keys.ReadKey(), kKeyEnter);
  Output();
  Type("\xe2\x82\xac" "a");  // € has no code page 437 byte
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(Output(), "\a");
  Type("\x1b");  // a lone Esc, after its short wait
  EXPECT_EQ(keys.ReadKey(), kKeyEsc);
  // The terminal goes away: Esc from then on.
  close(master_);
  master_ = -1;
  EXPECT_EQ(keys.ReadKey(), kKeyEsc);
  EXPECT_EQ(keys.ReadKey(), kKeyEsc);
}

TEST_F(PtyTest, ResizeRepaintsAtTheNextKeyWait) {
  Terminal t;
  ASSERT_TRUE(t.Open(slave_, slave_));
  TerminalDisplay display(t);
  Screen screen;
  screen.Write("abc");
  display.Flush(screen);
  Output();
  display.Flush(screen);
  EXPECT_EQ(Output(), "");  // nothing changed
  SetSize(80, 24);
  raise(SIGWINCH);  // the pty is not this process's terminal: no signal of its own
  display.Refresh();
  EXPECT_EQ(Output(), "\x1b[0m\x1b[H\x1b[2Jabc");
  EXPECT_EQ(t.Size(), (TerminalSize{80, 24}));
}

}  // namespace
}  // namespace histo
