// The framework's CLAP wrapper grows its editor-event queue with malloc/realloc and frees it
// with delete[] (DistrhoPluginCLAP.cpp, ClapEventQueue::Queue). That mismatch is in Debian's
// dpf-source, not in our code; every other AddressSanitizer check stays on.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}
