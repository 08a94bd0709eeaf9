#include "driver/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"

namespace histo {

namespace {
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

int HistoMain(int argc, char** argv) {
  // Past a file size limit, a write must fail like a full disk, not kill us.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  ByteStreamKeys keys(STDIN_FILENO);
  Console console(&keys);
  Run run(console, RealFileSystem());
  int status = 0;
  std::string failure;
  try {
    RunHisto(run, args);
  } catch (const RunError& e) {
    status = e.code;
    failure = "Runtime error " + std::to_string(e.code) + ": " + e.message;
  } catch (const std::bad_alloc&) {
    status = kErrOutOfMemory;
    failure = "Runtime error " + std::to_string(status) + ": out of memory";
  }
  // Without a terminal, the last screen is the run's visible result.
  WriteAll(STDOUT_FILENO, console.screen().Dump());
  if (status != 0) WriteAll(STDERR_FILENO, failure + "\n");
  return status;
}

}  // namespace histo
