/*
 * Runs HistoMain on the real file system and returns its status.
 */
#include "driver/entry.h"
#include "platform/file_system.h"

int main(int argc, char** argv) { return histo::HistoMain(argc, argv, histo::RealFileSystem()); }
