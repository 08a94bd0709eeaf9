// Fuzzes the server's wire: the input is the byte stream a client sends,
// cut into frames by MessageReader and handled by a Server over an
// in-memory folder of two sources. With the first byte odd, a fixed
// initialize, initialized and didOpen come first, so that the fuzzed
// messages reach the handlers of a running server. Checks that every
// message the server sends is a JSON-RPC 2.0 object, that each reply
// carries an id, and that every range of a published finding is in order.
// Seeds hold what a hostile client sends (fuzz/README.md).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "testing/memory_file_system.h"

namespace {

// The target's own code is compiled without coverage: the fuzzer is guided
// by the server's branches alone, not by those of the checks.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

NO_COVERAGE void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads one JSON text in place, without building a tree (a tree of each
// message sent would cost more than the server's handling of most inputs),
// and refuses what a JSON parser refuses: bad syntax, bad escapes, lone
// surrogates, bytes that are no UTF-8, text after the value.
class JsonText {
 public:
  NO_COVERAGE explicit JsonText(std::string_view text) : s_(text) {}

  NO_COVERAGE bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }
  // What is left to read, from the next byte.
  NO_COVERAGE std::string_view Rest() const { return s_.substr(i_); }
  // Skips any one value.
  NO_COVERAGE bool Value(int depth = 0) {
    Blanks();
    if (i_ >= s_.size() || depth > 512) return false;
    const char c = s_[i_];
    if (c == '"') return String(nullptr);
    if (c == '{' || c == '[') {
      return c == '{' ? Members([&](std::string_view) { return Value(depth + 1); })
                      : Elements([&] { return Value(depth + 1); });
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(nullptr);
    for (std::string_view word : {"true", "false", "null"})
      if (s_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return true;
      }
    return false;
  }
  // An object: `member` reads the value of each key.
  template <typename F>
  NO_COVERAGE bool Members(F member) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    std::string key;
    do {
      Blanks();
      if (!String(&key) || !Take(':') || !member(std::string_view(key))) return false;
    } while (Take(','));
    return Take('}');
  }
  template <typename F>
  NO_COVERAGE bool Elements(F element) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!element()) return false;
    } while (Take(','));
    return Take(']');
  }
  // A string, decoded into `out` when given.
  NO_COVERAGE bool String(std::string* out) {
    Blanks();
    if (!Take('"')) return false;
    if (out != nullptr) out->clear();
    size_t from = i_;  // read, not yet copied into `out`
    auto copy = [&] {
      if (out != nullptr) out->append(s_.substr(from, i_ - from));
    };
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        copy();
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        copy();
        if (!Escape(out)) return false;
        from = i_;
      } else if (c < 0x80) {
        ++i_;
      } else {
        const size_t n = Utf8Length();
        if (n == 0) return false;
        i_ += n;
      }
    }
    return false;
  }
  // A number; `integer` is set when it is one that fits.
  NO_COVERAGE bool Number(std::optional<int64_t>* integer) {
    Blanks();
    const size_t from = i_;
    Take('-', false);
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (Digits() == 0) {
      return false;
    }
    bool whole = true;
    if (Take('.', false)) {
      whole = false;
      if (Digits() == 0) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      whole = false;
      ++i_;
      if (!Take('+', false)) Take('-', false);
      if (Digits() == 0) return false;
    }
    const std::string_view digits = s_.substr(from, i_ - from);
    // One past a double's range is refused, as a parser refuses it.
    if (std::isinf(std::strtod(std::string(digits).c_str(), nullptr))) return false;
    if (integer != nullptr) {
      integer->reset();
      int64_t v = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (whole && error == std::errc() && end == digits.data() + digits.size()) *integer = v;
    }
    return true;
  }

 private:
  NO_COVERAGE void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  NO_COVERAGE bool Take(char c, bool blanks = true) {
    if (blanks) Blanks();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  NO_COVERAGE size_t Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ - from;
  }
  // The length of the well-formed UTF-8 character at i_, or 0.
  NO_COVERAGE size_t Utf8Length() const {
    auto at = [&](size_t k) { return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0u; };
    const unsigned c = at(0);
    auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return at(1) >= lo && at(1) <= hi && tail(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return at(1) >= lo && at(1) <= hi && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
  }
  NO_COVERAGE bool Hex4(uint32_t* v) {
    if (i_ + 4 > s_.size()) return false;
    *v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char h = s_[i_ + k];
      const int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      *v = *v * 16 + static_cast<uint32_t>(d);
    }
    i_ += 4;
    return true;
  }
  NO_COVERAGE bool Escape(std::string* out) {
    if (++i_ >= s_.size()) return false;
    const char e = s_[i_++];
    const std::string_view simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
    if (const size_t k = simple.find(e); k != std::string_view::npos) {
      if (out != nullptr) out->push_back(meant[k]);
      return true;
    }
    uint32_t cp = 0;
    if (e != 'u' || !Hex4(&cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low = 0;
      if (!Take('\\', false) || !Take('u', false) || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) histo::AppendUtf8(static_cast<char32_t>(cp), out);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// A finding's range, in order: {"start":{"line":…,"character":…},"end":…}.
NO_COVERAGE bool RangeInOrder(JsonText& json) {
  std::optional<int64_t> at[2][2];
  const bool read = json.Members([&](std::string_view key) {
    const int end = key == "end" ? 1 : key == "start" ? 0 : -1;
    if (end < 0) return json.Value();
    return json.Members([&](std::string_view field) {
      const int k = field == "line" ? 0 : field == "character" ? 1 : -1;
      return k < 0 ? json.Value() : json.Number(&at[end][k]);
    });
  });
  if (!read || !at[0][0] || !at[0][1] || !at[1][0] || !at[1][1]) return false;
  const int64_t sl = *at[0][0], sc = *at[0][1], el = *at[1][0], ec = *at[1][1];
  return sl >= 0 && sc >= 0 && (el > sl || (el == sl && ec >= sc));
}

// Every message sent is a JSON-RPC 2.0 object with a method or an id; every
// range that a publish of findings holds is in order.
NO_COVERAGE void CheckOutput(histo::Server& server) {
  for (const std::string& body : server.TakeOutput()) {
    JsonText json(body);
    std::string version, method;
    bool hasId = false, hasMethod = false;
    std::string_view params;
    Check(json.Members([&](std::string_view key) {
      if (key == "jsonrpc") return json.String(&version);
      if (key == "method") {
        hasMethod = true;
        return json.String(&method);
      }
      hasId = hasId || key == "id";
      if (key != "params") return json.Value();
      const size_t from = body.size() - json.Rest().size();
      if (!json.Value()) return false;
      params = std::string_view(body).substr(from, body.size() - json.Rest().size() - from);
      return true;
    }));
    Check(json.AtEnd() && version == "2.0" && (hasMethod || hasId));
    if (method != "textDocument/publishDiagnostics") continue;
    JsonText p(params);
    bool diagnostics = false;
    Check(p.Members([&](std::string_view key) {
      if (key != "diagnostics") return p.Value();
      diagnostics = true;
      return p.Elements([&] {
        bool range = false;
        return p.Members([&](std::string_view field) {
          if (field != "range") return p.Value();
          range = true;
          return RangeInOrder(p);
        }) && range;
      });
    }));
    Check(diagnostics);
  }
}

// The folder, made once: the server only reads it.
histo::MemoryFileSystem& Folder() {
  static histo::MemoryFileSystem* fs = [] {
    auto* made = new histo::MemoryFileSystem;
    made->AddDirectory("w");
    made->AddFile("w/HIS1.TXT", "@1 / D\x82part\r\nTexte.\r\n#Vers 2@2\r\n#Vers rien@9\r\n@2\r\nFin.\r\n");
    made->AddFile("w/HIS2.TXT", "@2 / Encore\r\nCopie.\r\n@3\r\nSeule.\r\n");
    return made;
  }();
  return *fs;
}

// A server and its reader after a fixed initialize, initialized and
// didOpen, each handled, published and checked as a fuzzed message is.
// They are the same for every input that starts with them: made once per
// encoding, and each such input runs on a copy.
struct Started {
  histo::Server server{Folder()};
  histo::MessageReader reader;

  explicit Started(bool utf8) {
    // The typography's rules, not the spelling: Hunspell's own code, and the
    // dictionary's load at each run, would be most of what is fuzzed.
    reader.Feed(histo::Frame(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///w",)") +
                             R"("initializationOptions":{"relecture":"typographie,forme"},)" +
                             R"("capabilities":{"general":{"positionEncodings":[")" + (utf8 ? "utf-8" : "utf-16") +
                             R"("]}}}})"));
    reader.Feed(histo::Frame(R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
    reader.Feed(histo::Frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                             R"({"uri":"file:///w/HIS1.TXT","version":1,"text":"@1 / Départ\r\n#Vers 2@2\r\n@2\r\nFin ☃.\r\n"}}})"));
    while (server.HandleNext(reader)) {
      if (server.PublishNow() || server.PublishLater()) server.Publish();
      CheckOutput(server);
      Check(!server.finished());
    }
  }
};

const Started& StartedIn(bool utf8) {
  static const Started* started[2] = {new Started(false), new Started(true)};
  return *started[utf8 ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool started = !input.empty() && (input[0] & 1) != 0;
  const bool utf8 = started && (input[0] & 2) != 0;
  histo::Server server = started ? StartedIn(utf8).server : histo::Server(Folder());
  histo::MessageReader reader = started ? StartedIn(utf8).reader : histo::MessageReader();
  if (started) input.remove_prefix(1);
  // In three pieces, so that frames are cut anywhere.
  const size_t a = input.size() / 3, b = 2 * input.size() / 3;
  for (std::string_view piece : {input.substr(0, a), input.substr(a, b - a), input.substr(b)}) {
    reader.Feed(piece);
    while (server.HandleNext(reader)) {
      if (server.PublishNow() || server.PublishLater()) server.Publish();
      CheckOutput(server);
      // Only a frame too large to read ends a server with a status of its own.
      if (server.finished()) {
        Check(server.fatal().empty() || server.exitCode() == histo::Server::kTooLargeStatus);
        return 0;
      }
    }
  }
  return 0;
}
