// Under LeakSanitizer: Graphviz (the map's context) and the font libraries
// that it and the book's PDF load (fontconfig, Pango, cairo, HarfBuzz,
// GLib) keep caches for the life of the process and leave them at exit, and
// libhyphen's pattern loader loses a few strings. Those are not this
// program's leaks; a leak with one of these libraries in its stack is not
// reported. The hook is LeakSanitizer's own, which it reads at start-up:
// each program that may load those libraries has this file among its
// sources (CMakeLists.txt), not in a library, where nothing would pull it in.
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
  return "leak:libgvc.so\nleak:libcgraph.so\nleak:libcdt.so\nleak:libgvplugin_\nleak:libfontconfig.so\n"
         "leak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\n"
         "leak:libhyphen.so\n";
}
#endif
