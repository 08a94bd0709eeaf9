// Program entry: sets up the console, runs, and reports how the run ended.
#pragma once

namespace histo {

int HistoMain(int argc, char** argv);

}  // namespace histo
