// The state file: the report messages of a build, then the cross-reference
// listing of every call line.
#pragma once

#include <string_view>

namespace histo {

struct Run;

enum MessageKind {
  kUncalledCard = 1,     // " Fiche A12 non appelée."
  kMissingCalledCard = 2,  // " Fiche appelée A12 n'existe pas."
  kMissingFirstCard = 3,   // " première fiche A12 n'existe pas - Erreur bloquante."
  kDuplicateCard = 4,      // "2 exemplaires de la fiche A12."
  kBadCalledAddress = 5,   // " Appel de la fiche A1x non conforme."
  kBadCardAddress = 6,     // " Adresse de fiche B7? non conforme."
  kNoSource = 7,           // the three lines of a filter that found nothing
};

// Raises ErrorCount, then writes the message's lines to the state file.
// `address` is what kinds 1, 2, 4, 5 and 6 print; `copies` is kind 4's count.
void ReportMessage(Run& run, MessageKind kind, std::string_view address = {}, int copies = 0);

// The listing's three heading lines, written when the build starts.
void WriteListingHeading(Run& run);

// Copies the cross-reference listing, byte for byte, to the end of the state
// work file; forces that to the disk, closes both and erases the
// cross-reference file.
void CompleteStateFile(Run& run);
// Puts the complete state work file in place of `StateFileName` in one
// rename: until then the old state file stays whole.
void CommitStateFile(Run& run);

}  // namespace histo
