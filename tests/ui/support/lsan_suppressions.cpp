// Fontconfig keeps process-lifetime caches it never frees; the leak checker is told to ignore
// them in the ui test programs, which lay out text through Pango.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
