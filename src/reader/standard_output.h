// Standard output as histo-lire writes it: every write is checked, as the
// final close is, so that output lost is never taken for success.
#pragma once

#include <ostream>
#include <streambuf>

namespace histo {

// A buffered stream over a file descriptor that remembers the first write
// that failed. After a failure nothing more is written, and the stream over
// it goes bad.
class FdOutput : public std::streambuf {
 public:
  explicit FdOutput(int fd);
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  // errno of the first write or close that failed; 0 while none did.
  int error() const { return error_; }
  // Writes what is buffered, then closes the descriptor. False when a write
  // or the close failed; a descriptor that was never open counts only once
  // something was written to it.
  bool Close();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  int error_ = 0;
  bool used_ = false;
  char buffer_[1 << 16];
};

// The exit status once `out` is closed: `status`, or kReaderOutput when the
// output failed, with one line on `err` giving the reason. A closed pipe
// (EPIPE) ends quietly: the reader went away, there is no one to tell.
int CloseOutput(int status, FdOutput& out, std::ostream& err);

}  // namespace histo
