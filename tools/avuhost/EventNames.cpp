/*
 * Holds one constant table that pairs each library event code with a short name. A lookup walks it
 * from the front, while the begin and end pointers expose the same entries for listing, so both
 * views agree. Nothing writes to the table after compile time, so the library's callback threads
 * can look up names without a lock.
 */
#include "EventNames.h"

#include <iterator>

#include "avuKit.h"

namespace avuhost {

namespace {

// The event texts the library sends are its own, some of them Chinese; the
// names here only say what each code stands for.
constexpr EventName kEventNames[] = {
    {AVU_EVENT_NONE, "none"},
    {AVU_EVENT_ENERGY, "energy"},
    {AVU_EVENT_WAVEFORM, "waveform"},
    {AVU_EVENT_PLAY_POS, "play-pos"},
    {AVU_EVENT_PLAY_BEGIN, "play-begin"},
    {AVU_EVENT_PLAY_END, "play-end"},
    {AVU_EVENT_RECORD_BEGIN, "record-begin"},
    {AVU_EVENT_RECORD_END, "record-end"},
    {AVU_EVENT_SCAN_BEGIN, "scan-begin"},
    {AVU_EVENT_SCAN_END, "scan-end"},
    {AVU_EVENT_CHECK_BEGIN, "check-begin"},
    {AVU_EVENT_CHECK_END, "check-end"},
    {AVU_EVENT_REC_DEVICE_REMOVED, "rec-device-removed"},
    {AVU_EVENT_REC_DEVICE_ADDED, "rec-device-added"},
    {AVU_EVENT_PLAY_DEVICE_REMOVED, "play-device-removed"},
    {AVU_EVENT_PLAY_DEVICE_ADDED, "play-device-added"},
    {AVU_EVENT_NO_REC_DEVICE, "no-rec-device"},
    {AVU_EVENT_REC_DEVICE_FAIL, "rec-device-fail"},
    {AVU_EVENT_NO_PLAY_DEVICE, "no-play-device"},
    {AVU_EVENT_PLAY_DEVICE_FAIL, "play-device-fail"},
    {AVU_EVENT_DEVICE_SERVICE, "device-service"},
    {AVU_EVENT_STEREO_ENERGY, "stereo-energy"},
    {AVU_EVENT_STEREO_WAVEFORM, "stereo-waveform"},
    {AVU_EVENT_SPEECH_TOO_LONG, "speech-too-long"},
    {AVU_EVENT_SILENCE_TOO_LONG, "silence-too-long"},
    {AVU_EVENT_PAUSED, "paused"},
    {AVU_EVENT_CONTINUED, "continued"},
    {AVU_EVENT_LEVEL_TONE_FAIL, "level-tone-fail"},
};

}  // namespace

// The two pointers form a half-open range: the end pointer lies one past the last entry and must
// not be dereferenced.
const EventName* EventNamesBegin() { return std::begin(kEventNames); }
const EventName* EventNamesEnd() { return std::end(kEventNames); }

// Returns a string literal in every case, so the result is never null, needs no freeing and can be
// appended to a std::string directly.
const char* EventNameOf(int code) {
  for (const EventName& e : kEventNames) {
    if (e.code == code) return e.name;
  }
  return "unknown";
}

}  // namespace avuhost
