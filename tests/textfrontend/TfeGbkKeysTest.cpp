// The escaped GBK keys decode, through the C library's iconv, to the texts
// of their names.
#include <gtest/gtest.h>

#include <string>

#include "TfeIconv.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd {
namespace {

TEST(TfeKeys, DecodeToTheirGlyphs) {
  const struct {
    // Both columns are plain pointers. A decoded text is compared by content, because IconvText
    // returns a std::string, while the keys are compared with each other by address.
    const char* key;
    const char* utf8;
  } keys[] = {
      {kTfeKeyState, "TTS 状态"},
      {kTfeKeyMarkup, "TTS 文本标注"},
      {kTfeKeyPinyinInput, "TTS 汉语拼音输入识别"},
      {kTfeKeyReadPunctuation, "TTS 朗读标点"},
      {kTfeKeyNameReading, "TTS 姓名读法"},
      {kTfeKeyNumberStrategy, "TTS 数字处理策略"},
      {kTfeKeyChineseOne, "TTS 汉语号码1读法"},
      {kTfeKeyOutputSpeech, "TTS 输出语音"},
      {kTfeKeyStyle, "TTS 发音风格"},
      {kTfeKeyDisableL3, "TTS 禁用 L3"},
      {kTfeKeyGivenProsody, "TTS 指定韵律"},
      {kTfeKeySoundEffect, "TTS 音效模式"},
      {kTfeKeyTaiwanRules, "TTS 台湾规则"},
      {kTfeKeyTaiwanTextRules, "TTS 台湾文本规则"},
      {kTfeKeyHongKongRules, "TTS 香港规则"},
      {kTfeKeyEnglishZero, "TTS 英文号码0读法"},
      {kTfeKeyUserMode, "TTS 控制用户模式"},
      {kTfeKeyWordPronunciation, "TTS 英文单词发音方式"},
      {kTfeKeySpeaker, "TTS 发音人"},
      {kTfeKeyLanguage, "语种"},
      {kTfeKeyInternalLanguage, "内部使用语种"},
      {kTfeKeyTextRange, "文本范围"},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(Testing::IconvText("UTF-8", "GBK", k.key), k.utf8);
    // Each key is its own constant.
    for (const auto& other : keys) {
      // Rows are told apart by their own address and not by their key, so one key entered in two
      // rows would still reach the check and fail it.
      if (&other != &k) {
        // EXPECT_NE on two const char* compares the pointers, so two names for one array would
        // fail here.
        EXPECT_NE(other.key, k.key);
      }
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd
