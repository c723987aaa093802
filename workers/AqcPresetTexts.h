// The three engine configuration texts of the audio check, one for each
// value of "Audio_Threshold_Model". They differ only in
// aqc_min_speech_energy (65, 60, 55), aqc_max_cut_rate (2, 5, 10) and
// aqc_min_snr (170, 150, 120); each names the module chain that judges a
// recording.
#pragma once

namespace Corvane::SoundUtility {

// "Audio_Threshold_Model_Strict"
inline constexpr char kAqcPresetStrict[] =
    "aqc_sample_rate = 16000,aqc_min_energy = 10,aqc_min_speech_energy = 65,"
    "aqc_max_cut_rate = 2,aqc_min_snr = 170,aqc_front_min_frames = 0,aqc_tail_min_frames = 0,"
    "aqc_front_check_frames = 20,aqc_tail_check_frames = 20,aqc_front_nonspeech_energy = 70,"
    "aqc_tail_nonspeech_energy = 75,aqc_use_external_vad = 0,aqc_remove_front_zero = 0,"
    "aqc_remove_front_exp = 0,aqc_remove_front_max_frame_cnt = 10,aqc_high_pass = 0,"
    "aqc_calc_snr_svm = 0,"
    "aqc_modules = AqcVadMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod,";

// "Audio_Threshold_Model_Moderate"
inline constexpr char kAqcPresetModerate[] =
    "aqc_sample_rate = 16000,aqc_min_energy = 10,aqc_min_speech_energy = 60,"
    "aqc_max_cut_rate = 5,aqc_min_snr = 150,aqc_front_min_frames = 0,aqc_tail_min_frames = 0,"
    "aqc_front_check_frames = 20,aqc_tail_check_frames = 20,aqc_front_nonspeech_energy = 70,"
    "aqc_tail_nonspeech_energy = 75,aqc_use_external_vad = 0,aqc_remove_front_zero = 0,"
    "aqc_remove_front_exp = 0,aqc_remove_front_max_frame_cnt = 10,aqc_high_pass = 0,"
    "aqc_calc_snr_svm = 0,"
    "aqc_modules = AqcVadMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod,";

// "Audio_Threshold_Model_Loose"
inline constexpr char kAqcPresetLoose[] =
    "aqc_sample_rate = 16000,aqc_min_energy = 10,aqc_min_speech_energy = 55,"
    "aqc_max_cut_rate = 10,aqc_min_snr = 120,aqc_front_min_frames = 0,aqc_tail_min_frames = 0,"
    "aqc_front_check_frames = 20,aqc_tail_check_frames = 20,aqc_front_nonspeech_energy = 70,"
    "aqc_tail_nonspeech_energy = 75,aqc_use_external_vad = 0,aqc_remove_front_zero = 0,"
    "aqc_remove_front_exp = 0,aqc_remove_front_max_frame_cnt = 10,aqc_high_pass = 0,"
    "aqc_calc_snr_svm = 0,"
    "aqc_modules = AqcVadMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod,";

}  // namespace Corvane::SoundUtility
