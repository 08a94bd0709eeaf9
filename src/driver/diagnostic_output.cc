/*
 * Turns the findings of a build into output: lines of text for people, or one JSON document for
 * programs. Both forms walk the findings in the order they are held and put each one's notes right
 * after it, at the same level, so a reader ties a note to its finding by position alone. A refused
 * command line gets a document of the same shape without any Diagnostics. The functions return
 * strings and leave the writing to their caller.
 */
#include "driver/diagnostic_output.h"

#include <nlohmann/json.hpp>

#include "common/shown_name.h"
#include "report/diagnostics.h"

namespace histo {

namespace {

// How each severity is written: its French word for people, its colour at a
// terminal, its token in JSON.
struct SeverityLook {
  // Views of string literals, so a look can be returned by value and kept without owning anything.
  std::string_view word, colour, token;
};

SeverityLook LookOf(Severity s) {
  switch (s) {
    case Severity::kError: return {"erreur", "\x1b[1;31m", "error"};
    case Severity::kWarning: return {"avertissement", "\x1b[1;35m", "warning"};
    case Severity::kNote: return {"note", "\x1b[1;36m", "note"};
  }
  // Reached only by a value outside the cases above; its views are empty, so the word and colour
  // add nothing.
  return {};
}

void AppendLine(std::string* out, const Diagnostics& all, const Diagnostic& d, bool colour) {
  if (colour) *out += "\x1b[1m";
  if (d.at.file < 0) {
    *out += "histo:";
  } else {
    *out += ShownName(all.FileName(d.at.file));
    *out += ':' + std::to_string(d.at.line) + ':' + std::to_string(d.at.column) + ':';
  }
  if (colour) *out += "\x1b[0m";
  *out += ' ';
  if (colour) *out += LookOf(d.severity()).colour;
  *out += LookOf(d.severity()).word;
  *out += ':';
  // Reset before the message, so that only the place and the severity word are styled.
  if (colour) *out += "\x1b[0m";
  *out += ' ';
  *out += d.message;
  *out += '\n';
}

nlohmann::ordered_json ToJson(const Diagnostics& all, const Diagnostic& d) {
  nlohmann::ordered_json j;
  // Both arms are built as JSON values to give the conditional one type, with null for a finding
  // without a file.
  j["file"] =
      d.at.file < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ShownName(all.FileName(d.at.file)));
  if (d.at.file < 0) {
    j["line"] = nullptr;
    j["column"] = nullptr;
    j["endColumn"] = nullptr;
  } else {
    j["line"] = d.at.line;
    j["column"] = d.at.column;
    j["endColumn"] = d.at.endColumn;
  }
  j["severity"] = LookOf(d.severity()).token;
  j["code"] = CodeName(d.code);
  j["message"] = d.message;
  return j;
}

std::string Document(nlohmann::ordered_json list, nlohmann::ordered_json summary) {
  // An ordered_json writes its keys in the order they are set, so the assignments fix the layout.
  nlohmann::ordered_json doc;
  doc["diagnostics"] = std::move(list);
  doc["summary"] = std::move(summary);
  // Names come shown (ShownName) and messages from code page 437, so every
  // text is UTF-8; should one not be, U+FFFD stands for its stray bytes
  // rather than the document being refused.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string DiagnosticsText(const Diagnostics& diagnostics, bool colour) {
  std::string out;
  for (const Diagnostic& d : diagnostics.items()) {
    AppendLine(&out, diagnostics, d, colour);
    for (const Diagnostic& note : d.notes) AppendLine(&out, diagnostics, note, colour);
  }
  return out;
}

std::string DiagnosticsJson(const Diagnostics& diagnostics, const BuildSummary& summary) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Diagnostic& d : diagnostics.items()) {
    list.push_back(ToJson(diagnostics, d));
    for (const Diagnostic& note : d.notes) list.push_back(ToJson(diagnostics, note));
  }
  nlohmann::ordered_json s;
  s["status"] = summary.status;
  s["errors"] = diagnostics.Count(Severity::kError);
  s["warnings"] = diagnostics.Count(Severity::kWarning);
  s["notes"] = diagnostics.Count(Severity::kNote);
  s["made"] = summary.made;
  s["storyFile"] = summary.storyFile;
  s["stateFile"] = summary.stateFile;
  s["runtimeError"] = summary.runtimeError.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(summary.runtimeError);
  return Document(std::move(list), std::move(s));
}

std::string UsageErrorJson(int status, const std::string& message) {
  nlohmann::ordered_json finding;
  finding["file"] = nullptr;
  finding["line"] = nullptr;
  finding["column"] = nullptr;
  finding["endColumn"] = nullptr;
  finding["severity"] = LookOf(Severity::kError).token;
  // Written out here, as no Diagnostic exists to take a code from.
  finding["code"] = "ligne-de-commande";
  finding["message"] = message;
  nlohmann::ordered_json s;
  s["status"] = status;
  s["errors"] = 1;
  s["warnings"] = 0;
  s["notes"] = 0;
  s["made"] = false;
  // Null rather than left out, so readers find the same keys as after a build.
  s["storyFile"] = nullptr;
  s["stateFile"] = nullptr;
  s["runtimeError"] = nullptr;
  return Document(nlohmann::ordered_json::array({std::move(finding)}), std::move(s));
}

}  // namespace histo
