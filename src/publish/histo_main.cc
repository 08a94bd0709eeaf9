/*
 * Runs the builder on the real file system, with WriteBuildFiles as its publishing step.
 */
#include "driver/entry.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "publish/build_page.h"

int main(int argc, char** argv) {
  histo::Utf8Arguments args(argc, argv);
  return histo::HistoMain(args.argc(), args.argv(), histo::RealFileSystem(), histo::WriteBuildFiles);
}
