// avu_espeak_label: reads one sentence with libespeak-ng and writes the
// samples and the phoneme times the synthesizer reports for them.
//
//   avu_espeak_label --voice NAME[+VARIANT] [--rate WPM] [--pitch P]
//                    --text TEXT --raw OUT.raw --events OUT.txt
//
// --voice   an espeak-ng voice name, optionally with a variant ("en-us+m1");
//           a name that is no voice file is taken as a language ("en-gb").
// --rate    words a minute, 80-450; default the voice's own (175).
// --pitch   base pitch 0-100; default the voice's own (50).
// --raw     the samples: 22050 Hz, mono, 16-bit signed little-endian, no
//           header (the corpus scripts convert them with sox).
// --events  one line per event, in the order the synthesizer sends them:
//             phoneme SAMPLE MNEMONIC   a phoneme starts at SAMPLE
//             word SAMPLE POS LENGTH    a word (text character POS, 1-based,
//                                       LENGTH characters) starts at SAMPLE
//             end SAMPLES               the total sample count
//           SAMPLE counts samples of the raw file from 0. The mnemonics are
//           espeak-ng's own phoneme names (not IPA); the corpus scripts map
//           them to phone codes with espeak-phones.tsv.
//
// The synthesis runs in the synchronous mode: espeak_Synth returns when the
// whole sentence has been handed to the callback, so the events and the
// samples arrive in one pass, without threads and without an audio device.
// Exit status: 0 written, 1 synthesis or output failed, 2 bad arguments.
#include <espeak-ng/speak_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LabelRun {
  std::vector<int16_t> samples;
  std::string events;
};

// The run the callback fills. The callback has no argument of its own: the
// synthesizer passes the user data only on events, and a buffer may come
// with no event at all, so the one run of this program is kept here.
LabelRun* gRun = nullptr;

// Events carry the sample index in the whole output (the synthesizer counts
// from the start of the message), so the buffer sizes need not be summed.
int OnSynth(short* wav, int sampleCount, espeak_EVENT* events) {
  LabelRun* run = gRun;
  for (espeak_EVENT* ev = events; ev != nullptr && ev->type != espeakEVENT_LIST_TERMINATED; ++ev) {
    char line[96];
    if (ev->type == espeakEVENT_PHONEME) {
      char name[9];
      std::memcpy(name, ev->id.string, 8);
      name[8] = '\0';
      std::snprintf(line, sizeof(line), "phoneme %d %s\n", ev->sample, name);
      run->events += line;
    } else if (ev->type == espeakEVENT_WORD) {
      std::snprintf(line, sizeof(line), "word %d %d %d\n", ev->sample, ev->text_position, ev->length);
      run->events += line;
    }
  }
  if (wav != nullptr && sampleCount > 0) {
    run->samples.insert(run->samples.end(), wav, wav + sampleCount);
  }
  return 0;  // go on
}

bool WriteFile(const std::string& path, const void* data, size_t byteCount) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool ok = std::fwrite(data, 1, byteCount, f) == byteCount;
  return std::fclose(f) == 0 && ok;
}

// Samples as little-endian bytes whatever the host order.
std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint16_t u = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return bytes;
}

int Usage() {
  std::fprintf(stderr,
               "usage: avu_espeak_label --voice NAME[+VARIANT] [--rate WPM] [--pitch P]\n"
               "                        --text TEXT --raw OUT.raw --events OUT.txt\n");
  return 2;
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) {
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string voice;
  std::string text;
  std::string rawPath;
  std::string eventsPath;
  int rate = -1;
  int pitch = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) {
      return Usage();
    }
    const char* value = argv[++i];
    if (opt == "--voice") {
      voice = value;
    } else if (opt == "--text") {
      text = value;
    } else if (opt == "--raw") {
      rawPath = value;
    } else if (opt == "--events") {
      eventsPath = value;
    } else if (opt == "--rate") {
      if (!ParseInt(value, espeakRATE_MINIMUM, espeakRATE_MAXIMUM, &rate)) {
        return Usage();
      }
    } else if (opt == "--pitch") {
      if (!ParseInt(value, 0, 100, &pitch)) {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (voice.empty() || text.empty() || rawPath.empty() || eventsPath.empty()) {
    return Usage();
  }

  const int sampleRateHz =
      espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
  if (sampleRateHz != 22050) {
    std::fprintf(stderr, "avu_espeak_label: espeak-ng gave %d Hz (expected 22050)\n", sampleRateHz);
    return 1;
  }
  espeak_SetSynthCallback(OnSynth);
  // A name that is no voice file ("en-gb" lives in the file "en") is taken
  // as a language, variant included, as the espeak-ng program does.
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
    espeak_VOICE select;
    std::memset(&select, 0, sizeof(select));
    select.languages = voice.c_str();
    if (espeak_SetVoiceByProperties(&select) != EE_OK) {
      std::fprintf(stderr, "avu_espeak_label: no voice %s\n", voice.c_str());
      return 1;
    }
  }
  // After the voice: selecting a voice resets the rate and the pitch.
  if (rate >= 0) {
    espeak_SetParameter(espeakRATE, rate, 0);
  }
  if (pitch >= 0) {
    espeak_SetParameter(espeakPITCH, pitch, 0);
  }

  LabelRun run;
  gRun = &run;
  const espeak_ERROR err = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO,
                                        nullptr, &run);
  espeak_Terminate();
  if (err != EE_OK || run.samples.empty()) {
    std::fprintf(stderr, "avu_espeak_label: synthesis failed (%d)\n", static_cast<int>(err));
    return 1;
  }
  run.events += "end " + std::to_string(run.samples.size()) + "\n";

  const std::vector<uint8_t> bytes = LittleEndian(run.samples);
  if (!WriteFile(rawPath, bytes.data(), bytes.size()) ||
      !WriteFile(eventsPath, run.events.data(), run.events.size())) {
    std::fprintf(stderr, "avu_espeak_label: cannot write %s or %s\n", rawPath.c_str(), eventsPath.c_str());
    return 1;
  }
  return 0;
}
