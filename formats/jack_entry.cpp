// The framework's JACK entry points, with its main() renamed so that live_main.cpp can read
// the command line first. Third-party code: built without our warning flags.
#define main dpf_jack_main
#include "DistrhoPluginMain.cpp"
