/*
 * Collects output in a fixed buffer, writes it to a descriptor, and turns the outcome into an exit
 * status. Drain does the writing for overflow, sync and Close, and the first error it keeps stops
 * later writes.
 */
#include "reader/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/cp437.h"
#include "reader/commands.h"

namespace histo {

FdOutput::FdOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

bool FdOutput::Drain() {
  const char* from = pbase();
  const char* const to = pptr();
  if (from < to) used_ = true;
  while (error_ == 0 && from < to) {
    ssize_t n = ::write(fd_, from, static_cast<size_t>(to - from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    from += n;
  }
  // Emptied even after a failure, so the bytes not written are dropped.
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutput::sync() { return Drain() ? 0 : -1; }

bool FdOutput::Close() {
  Drain();
  // An earlier error is kept. EBADF counts only if something was to be written, and an interrupted
  // close is not a failure.
  if (::close(fd_) != 0 && error_ == 0 && !(errno == EBADF && !used_) && errno != EINTR) error_ = errno;
  return error_ == 0;
}

int CloseOutput(int status, FdOutput& out, std::ostream& err) {
  if (out.Close()) return status;
  if (out.error() != EPIPE) {
    err << "histo-lire : écriture sur la sortie standard impossible : " << std::strerror(out.error()) << '\n';
  }
  return kReaderOutput;
}

}  // namespace histo
