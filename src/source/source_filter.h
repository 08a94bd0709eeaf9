// The source filter: which names of a folder may be sources, for the build's
// search and for the editor's server alike.
#pragma once

#include <string>
#include <string_view>

namespace histo {

// Names of work files in older versions; never sources.
inline constexpr const char* kOldWorkFileNames[] = {"$$$$0012.TMP", "$1$0$2$3.TMP"};

// Case-insensitive match of a bare name against a pattern: "*" any run of
// characters, "?" one character; a pattern ending in ".*" also takes names
// without an extension, so "*.*" matches every name. Both in UTF-8.
bool MatchesFilter(std::string_view pattern, std::string_view name);

// A source filter (code page 437) cut into its directory, as opened ("."
// when it has none, else its part up to the last "/"), the prefix of the
// paths it gives, and its pattern; the last two in UTF-8.
struct SplitFilter {
  std::string dir;
  std::string prefix;
  std::string pattern;
};
SplitFilter SplitSourceFilter(std::string_view cp437Filter);

// Whether a bare name of the filter's directory may be a source: it matches
// the pattern and is not the name of a work file.
bool IsCandidateSource(const SplitFilter& filter, std::string_view name);

}  // namespace histo
