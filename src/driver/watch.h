// The watch mode (histo -w): a batch build, then one after each change.
#pragma once

#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/entry.h"

namespace histo {

class FileSystem;

// The watch ends with this status when its folder came back but cannot be
// watched or entered, or when it has no path to wait for it at.
constexpr int kWatchLost = 11;

// A batch build, then another each time a source that the filter selects is
// created, changed, renamed or removed; SIGINT, SIGTERM or SIGHUP end it with
// status 0, between two builds. When the watched folder, or the current one
// that the build writes in, leaves its path (removed, renamed), the watch
// says so and waits, building nothing, until a folder is there again; it then
// goes on in that folder, the current one entered again by the path it had at
// the start.
// `after` as RunBatchCaught takes it, after each build.
Ending RunWatch(FileSystem& fs, const CommandLine& line, const AfterBuild& after = {});

}  // namespace histo
