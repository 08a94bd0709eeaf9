// Test support: runs the real binary in a scratch directory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/key_script.h"

namespace histo {

namespace fs = std::filesystem;

// Under AddressSanitizer, memory limits (ulimit -v) say nothing (it maps
// terabytes of shadow memory) and its runtime needs descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// The names of work files (histo-XXXXXX.tmp) in a directory, sorted.
inline std::vector<std::string> WorkFilesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("histo-", 0) == 0 && name.size() == 16 && name.substr(12) == ".tmp") out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Result {
  int status;
  std::string screen;
  std::string errors;
};

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/histo-e2e-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  void CopyFrom(const fs::path& from) {
    fs::copy(from, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Runs histo here with `args`, the bytes of `keys` on standard input, and
  // `prefix` (shell commands such as "ulimit -f 8;") before it.
  Result Run(const std::string& args, const std::string& keys, const std::string& prefix = "") const {
    fs::path io = dir_.parent_path() / (dir_.filename().string() + ".io");
    fs::create_directories(io);
    Spit(io / "keys", keys);
    std::string cmd = "cd '" + dir_.string() + "' && " + prefix + " '" HISTO_BINARY "' " + args + " < '" + (io / "keys").string() +
                      "' > '" + (io / "out").string() + "' 2> '" + (io / "err").string() + "'";
    int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(io / "out"), Slurp(io / "err")};
    fs::remove_all(io);
    return r;
  }

 private:
  fs::path dir_;
};

inline const fs::path kSource = HISTO_SOURCE_DIR;
inline const std::string kF10 = Keys().F10();

}  // namespace histo
