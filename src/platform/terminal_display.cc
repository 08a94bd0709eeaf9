#include "platform/terminal.h"

namespace histo {

void TerminalDisplay::Render(const Screen& screen) {
  screen_ = &screen;
  const bool repaint = terminal_.TakeRepaint();
  if (repaint || !drawn_) {
    size_ = terminal_.Size();
    renderer_.Invalidate();
  } else if (screen.Version() == version_ && screen.BellCount() == bells_) {
    return;
  }
  frame_.clear();
  if (!drawn_) {
    // The lines above the cursor go up into the terminal's scrollback
    // instead of being cleared away.
    frame_.append(static_cast<size_t>(size_.rows - 1), '\n');
    drawn_ = true;
  }
  renderer_.Render(screen, size_, &frame_);
  terminal_.Write(frame_, renderer_.Leave());
  version_ = screen.Version();
  bells_ = screen.BellCount();
  last_ = std::chrono::steady_clock::now();
}

void TerminalDisplay::Changed(const Screen& screen) {
  screen_ = &screen;
  if (std::chrono::steady_clock::now() - last_ >= kFrameInterval) Render(screen);
}

void TerminalDisplay::Flush(const Screen& screen) { Render(screen); }

void TerminalDisplay::Bell() {
  if (screen_)
    Render(*screen_);  // the model's bell count has gone up
  else
    terminal_.Write("\a");
}

void TerminalDisplay::RingBell() {
  if (screen_) Render(*screen_);
  terminal_.Write("\a");
}

void TerminalDisplay::Refresh() {
  if (screen_) Render(*screen_);
}

}  // namespace histo
