#include "driver/entry.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "publish/build_page.h"

// Under LeakSanitizer: fontconfig, Pango, cairo and GLib (the book's PDF)
// keep caches for the life of the process and leave them at exit, and
// libhyphen's pattern loader loses a few strings. Those are not this
// program's leaks; a leak with one of these libraries in its stack is not
// reported. (The hook is LeakSanitizer's own: it reads this function's text
// at start-up.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HISTO_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HISTO_LEAK_CHECKED 1
#endif
#ifdef HISTO_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libharfbuzz.so\nleak:libhyphen.so\n";
}
#endif

int main(int argc, char** argv) {
  histo::Utf8Arguments args(argc, argv);
  return histo::HistoMain(args.argc(), args.argv(), histo::RealFileSystem(), histo::WriteBuildFiles);
}
