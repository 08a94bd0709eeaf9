// The state file: the report messages of a build, then the cross-reference
// listing of every call line. Both are written to work files while the
// build runs; the state file is put in place at the end.
#pragma once

#include <memory>
#include <string>

namespace histo {

class FileSystem;
class OutputFile;

// The listing's three heading lines, written when the build starts.
void WriteListingHeading(OutputFile& listing);

// Copies the listing, byte for byte, to the end of the state work file;
// forces that to the disk, closes both and erases the listing's work file.
void CompleteStateFile(FileSystem& fs, OutputFile& stateFile, std::unique_ptr<OutputFile>& listing);

// Puts the complete state work file in place of `name` in one rename: until
// then the old state file stays whole.
void CommitStateFile(FileSystem& fs, std::unique_ptr<OutputFile>& stateFile, const std::string& name);

}  // namespace histo
