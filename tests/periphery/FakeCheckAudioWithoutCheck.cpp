// A "check_audio.so" that lacks its check function.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int check_audio_version() { return 1; }
