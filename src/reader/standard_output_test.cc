/*
 * Drives FdOutput through real descriptors: a file, a full device and a closed descriptor. Each
 * test ends in CloseOutput, whose status and message show whether the output was lost.
 */
#include "reader/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "testing/e2e_util.h"

namespace histo {
namespace {

#ifdef O_BINARY
constexpr int kBinary = O_BINARY;  // Windows: no line-end translation
#else
constexpr int kBinary = 0;
#endif

TEST(FdOutput, EveryByteReachesTheFile) {
  Scratch s;
  const fs::path path = s.dir() / "out";
  std::string text;
  // Over four times the 65536-byte buffer, so overflow has to drain repeatedly.
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
  FdOutput buffer(open(path.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinary, 0644));
  std::ostream out(&buffer);
  out << text.substr(0, 1000) << std::flush << text.substr(1000);
  std::ostringstream err;
  EXPECT_EQ(CloseOutput(0, buffer, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Slurp(path), text);
}

TEST(FdOutput, TheFirstFailureIsKeptAndNamed) {
  // This device opens normally but refuses each write with ENOSPC.
  FdOutput buffer(open("/dev/full", O_WRONLY));
  std::ostream out(&buffer);
  out << "x" << std::flush;
  EXPECT_FALSE(out);
  EXPECT_EQ(buffer.error(), ENOSPC);
  std::ostringstream err;
  // The failure replaces status 1 with kReaderOutput.
  EXPECT_EQ(CloseOutput(1, buffer, err), 3);
  EXPECT_EQ(err.str(), "histo-lire : écriture sur la sortie standard impossible : No space left on device\n");
}

// A descriptor that is not open fails only once something goes to it.
TEST(FdOutput, AClosedDescriptorCountsOnlyWhenWrittenTo) {
  // Leaves a number that names no open descriptor; opening anything later in the test could reuse
  // it.
  int fd = open("/dev/null", O_WRONLY);
  close(fd);
  {
    FdOutput buffer(fd);
    std::ostringstream err;
    EXPECT_EQ(CloseOutput(2, buffer, err), 2);
    EXPECT_EQ(err.str(), "");
  }
  FdOutput buffer(fd);
  std::ostream out(&buffer);
  // One byte stays in the buffer, so the failure appears only when closing drains it.
  out << "x";
  std::ostringstream err;
  EXPECT_EQ(CloseOutput(0, buffer, err), 3);
  EXPECT_EQ(buffer.error(), EBADF);
}

}  // namespace
}  // namespace histo
