// The vocabulary of the parameter keywords: 43 texts in a fixed order. Keys
// are compared exactly, unit by unit (upper and lower case distinct).
//
// Legend of the roles:
//   key     set and/or read with avuSetParam / avuGetParam
//   member  a member name inside the JSON-like value of another key
//   value   a model name that is the value of another key
//   mark    not a key: the separator after each device name
#pragma once

#include <cstddef>
#include <string_view>

namespace Corvane::SoundUtility {

enum class ParamKey : int {
  kDeviceSeparator,          // "$"                      mark
  kWaveNum,                  // "wave_num"               key: set, read
  kWideLogHook,              // "wlog_msg"               key: set
  kNarrowLogHook,            // "log_msg"                key: set
  kNotify,                   // "notify"                 key: set, read
  kDataStream,               // "datastream"             key: set, read
  kNotifyEnergy,             // "notify_energy"          key: set, read
  kNotifyWaveform,           // "notify_waveform"        key: set, read
  kNotifyCurPlayPos,         // "notify_curplaypos"      key: set, read
  kSysRecVol,                // "sysrecvol"              key: set, read
  kRecVol,                   // "recvol"                 key: set, read
  kPlayVol,                  // "playvol"                key: set, read
  kSysPlayVol,               // "sysplayvol"             key: set, read
  kPlayParam,                // "play_param"             key: set; read applies and answers
  kScanfileParam,            // "scanfile_param"         key: set; read applies and answers
  kCheckHardware,            // "check_hardware"         key: set, read
  kPaperFile,                // "paper_file"             key: set, read
  kVadCheck,                 // "vad_check"              key: set, read
  kVadSilenceTime,           // "vad_slience_time"       key: set, read
  kVadSpeechTime,            // "vad_speech_time"        key: set, read
  kDataStreamType,           // "datastreamtype"         key: set, read
  kLeft,                     // "left"                   member of "playvol"
  kRight,                    // "right"                  member of "playvol"
  kRecNum,                   // "recnum"                 key: read
  kPlayNum,                  // "playnum"                key: read
  kMixPlay,                  // "mix_play"               key: set, read
  kMixPlayRate,              // "mix_play_rate"          key: set, read
  kLeftMix,                  // "left_mix"               member of "mix_play_rate"
  kRightMix,                 // "right_mix"              member of "mix_play_rate"
  kLevelTone,                // "level_tone"             key: set
  kLevelToneCheck,           // "level_tone_check"       key: set, read
  kAudioCheckModel,          // "Audio_Check_Model"      key: set, read
  kAudioCheckModelManual,    // "Audio_Check_Model_Manual"        value
  kAudioCheckModelMachine,   // "Audio_Check_Model_Machine"       value
  kAudioThresholdModel,      // "Audio_Threshold_Model"  key: set, read
  kAudioThresholdLoose,      // "Audio_Threshold_Model_Loose"     value
  kAudioThresholdModerate,   // "Audio_Threshold_Model_Moderate"  value
  kAudioThresholdStrict,     // "Audio_Threshold_Model_Strict"    value
  kRejectThresholdModel,     // "Reject_Threshold_Model" key: set, read
  kRejectThresholdLoose,     // "Reject_Threshold_Model_Loose"    value
  kRejectThresholdStrict,    // "Reject_Threshold_Model_Strict"   value
  kWaveInAudioInfo,          // "WaveInAudio_Info"       key: read
  kWaveOutAudioInfo,         // "WaveOutAudio_Info"      key: read
};

constexpr size_t kParamKeywordCount = 43;

// The texts, in the order of ParamKey.
constexpr std::u16string_view kParamKeywords[kParamKeywordCount] = {
    u"$",
    u"wave_num",
    u"wlog_msg",
    u"log_msg",
    u"notify",
    u"datastream",
    u"notify_energy",
    u"notify_waveform",
    u"notify_curplaypos",
    u"sysrecvol",
    u"recvol",
    u"playvol",
    u"sysplayvol",
    u"play_param",
    u"scanfile_param",
    u"check_hardware",
    u"paper_file",
    u"vad_check",
    u"vad_slience_time",
    u"vad_speech_time",
    u"datastreamtype",
    u"left",
    u"right",
    u"recnum",
    u"playnum",
    u"mix_play",
    u"mix_play_rate",
    u"left_mix",
    u"right_mix",
    u"level_tone",
    u"level_tone_check",
    u"Audio_Check_Model",
    u"Audio_Check_Model_Manual",
    u"Audio_Check_Model_Machine",
    u"Audio_Threshold_Model",
    u"Audio_Threshold_Model_Loose",
    u"Audio_Threshold_Model_Moderate",
    u"Audio_Threshold_Model_Strict",
    u"Reject_Threshold_Model",
    u"Reject_Threshold_Model_Loose",
    u"Reject_Threshold_Model_Strict",
    u"WaveInAudio_Info",
    u"WaveOutAudio_Info",
};

constexpr std::u16string_view Keyword(ParamKey key) { return kParamKeywords[static_cast<size_t>(key)]; }

static_assert(static_cast<size_t>(ParamKey::kWaveOutAudioInfo) + 1 == kParamKeywordCount,
              "one text per keyword");

}  // namespace Corvane::SoundUtility
