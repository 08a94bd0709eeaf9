// Test support: runs the real binary in a scratch directory.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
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

// A name given in UTF-8 (a narrow path is in the ANSI code page on Windows).
inline fs::path Utf8Path(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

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
    if (IsWorkFileName(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

#ifdef _WIN32
// The words of a POSIX shell command line: blanks part them; '…', "…" and a
// backslash quote.
inline std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word), word.clear(), inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

inline std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  out.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                                     static_cast<int>(out.size()))));
  return out;
}

// One argument quoted so that the C runtime's parsing gives it back as it is.
inline std::wstring QuotedArgument(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Runs `program` in `dir` with the shell words of `args` (UTF-8), standard
// input, output and error from and to files; its exit status.
inline int RunProgram(const fs::path& dir, const fs::path& program, const std::string& args, const fs::path& in,
                      const fs::path& out, const fs::path& err) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  start.hStdOutput = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  start.hStdError = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  std::wstring line = QuotedArgument(program.wstring());
  for (const std::string& word : ShellWords(args)) line += L" " + QuotedArgument(Wide(word));
  PROCESS_INFORMATION child{};
  DWORD status = static_cast<DWORD>(-1);
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &start, &child)) {
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
  }
  for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError}) CloseHandle(h);
  return static_cast<int>(status);
}
#endif

struct Result {
  int status;
  std::string screen;
  std::string errors;
};

class Scratch {
 public:
  Scratch() {
#ifdef _WIN32
    std::random_device random;
    for (std::error_code ec; dir_.empty() || !fs::create_directory(dir_, ec);)
      dir_ = fs::temp_directory_path() / ("histo-e2e-" + std::to_string(random()));
#else
    char name[] = "/tmp/histo-e2e-XXXXXX";
    dir_ = mkdtemp(name);
#endif
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  void CopyFrom(const fs::path& from) {
#ifdef _WIN32
    // libstdc++ on Windows takes two directories of one drive for the same
    // one (no inode numbers there): copy what they hold, one by one.
    for (const auto& e : fs::directory_iterator(from))
      fs::copy(e.path(), dir_ / e.path().filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
#else
    fs::copy(from, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
#endif
  }

  // Runs histo here with `args`, the bytes of `keys` on standard input, and
  // `prefix` (shell commands such as "ulimit -f 8;") before it.
  Result Run(const std::string& args, const std::string& keys, const std::string& prefix = "") const {
    return RunProgramHere(fs::path(HISTO_BINARY), args, keys, prefix);
  }
  // histo-lire, beside histo, here with `args`, nothing on standard input.
  Result Lire(const std::string& args) const {
    const fs::path histo(HISTO_BINARY);
    return RunProgramHere(histo.parent_path() / ("histo-lire" + histo.extension().string()), args, "");
  }
  // The same for another program, histo-lire or histo-lsp beside histo.
  Result RunProgramHere(const fs::path& program, const std::string& args, const std::string& keys,
                        const std::string& prefix = "") const {
    fs::path io = dir_.parent_path() / (dir_.filename().string() + ".io");
    fs::create_directories(io);
    Spit(io / "keys", keys);
#ifdef _WIN32
    // No shell: the words of `args` go to the program as they are.
    int raw = prefix.empty()
                  ? RunProgram(dir_, fs::path(program).make_preferred(), args, io / "keys", io / "out", io / "err")
                  : -1;
    Result r{raw, Slurp(io / "out"), Slurp(io / "err") + (prefix.empty() ? "" : "no shell for: " + prefix)};
#else
    std::string cmd = "cd '" + dir_.string() + "' && " + prefix + " '" + program.string() + "' " + args + " < '" +
                      (io / "keys").string() + "' > '" + (io / "out").string() + "' 2> '" + (io / "err").string() + "'";
    int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(io / "out"), Slurp(io / "err")};
#endif
    fs::remove_all(io);
    return r;
  }

 private:
  fs::path dir_;
};

inline const fs::path kSource = HISTO_SOURCE_DIR;
inline const std::string kF10 = Keys().F10();

}  // namespace histo
