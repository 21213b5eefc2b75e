// Fontconfig keeps process-lifetime caches it never frees; the leak checker is told to ignore
// them in the test programs that lay out text through Pango (the editor's).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
