// The event keys of the listener chain. Each key is one shared constant:
// listeners compare the pointer, never the text, so a copy of a key's text
// is a different key. The texts are GBK (code page 936), written as escaped
// bytes because the compiler's execution character set is UTF-8; a test
// decodes every one of them through iconv. A hex escape that a digit
// follows is closed by splitting the literal.
#pragma once

namespace Corvane::TextFrontEnd {

// Run state: 0 stop, 1 start of text, 2 sentence closed, 3 continued text.
inline constexpr char kTfeKeyState[] = "TTS \xd7\xb4\xcc\xac";  // TTS 状态
inline constexpr char kTfeKeyMarkup[] = "TTS \xce\xc4\xb1\xbe\xb1\xea\xd7\xa2";  // TTS 文本标注
inline constexpr char kTfeKeyPinyinInput[] =
    "TTS \xba\xba\xd3\xef\xc6\xb4\xd2\xf4\xca\xe4\xc8\xeb\xca\xb6\xb1\xf0";  // TTS 汉语拼音输入识别
inline constexpr char kTfeKeyReadPunctuation[] = "TTS \xc0\xca\xb6\xc1\xb1\xea\xb5\xe3";  // TTS 朗读标点
inline constexpr char kTfeKeyNameReading[] = "TTS \xd0\xd5\xc3\xfb\xb6\xc1\xb7\xa8";  // TTS 姓名读法
inline constexpr char kTfeKeyNumberStrategy[] =
    "TTS \xca\xfd\xd7\xd6\xb4\xa6\xc0\xed\xb2\xdf\xc2\xd4";  // TTS 数字处理策略
inline constexpr char kTfeKeyChineseOne[] =
    "TTS \xba\xba\xd3\xef\xba\xc5\xc2\xeb" "1\xb6\xc1\xb7\xa8";  // TTS 汉语号码1读法
inline constexpr char kTfeKeyOutputSpeech[] = "TTS \xca\xe4\xb3\xf6\xd3\xef\xd2\xf4";  // TTS 输出语音
inline constexpr char kTfeKeyStyle[] = "TTS \xb7\xa2\xd2\xf4\xb7\xe7\xb8\xf1";  // TTS 发音风格
inline constexpr char kTfeKeyDisableL3[] = "TTS \xbd\xfb\xd3\xc3 L3";  // TTS 禁用 L3
inline constexpr char kTfeKeyGivenProsody[] = "TTS \xd6\xb8\xb6\xa8\xd4\xcf\xc2\xc9";  // TTS 指定韵律
inline constexpr char kTfeKeySoundEffect[] = "TTS \xd2\xf4\xd0\xa7\xc4\xa3\xca\xbd";  // TTS 音效模式
inline constexpr char kTfeKeyTaiwanRules[] = "TTS \xcc\xa8\xcd\xe5\xb9\xe6\xd4\xf2";  // TTS 台湾规则
inline constexpr char kTfeKeyTaiwanTextRules[] =
    "TTS \xcc\xa8\xcd\xe5\xce\xc4\xb1\xbe\xb9\xe6\xd4\xf2";  // TTS 台湾文本规则
inline constexpr char kTfeKeyHongKongRules[] = "TTS \xcf\xe3\xb8\xdb\xb9\xe6\xd4\xf2";  // TTS 香港规则
inline constexpr char kTfeKeyEnglishZero[] =
    "TTS \xd3\xa2\xce\xc4\xba\xc5\xc2\xeb" "0\xb6\xc1\xb7\xa8";  // TTS 英文号码0读法
inline constexpr char kTfeKeyUserMode[] =
    "TTS \xbf\xd8\xd6\xc6\xd3\xc3\xbb\xa7\xc4\xa3\xca\xbd";  // TTS 控制用户模式
inline constexpr char kTfeKeyWordPronunciation[] =
    "TTS \xd3\xa2\xce\xc4\xb5\xa5\xb4\xca\xb7\xa2\xd2\xf4\xb7\xbd\xca\xbd";  // TTS 英文单词发音方式
inline constexpr char kTfeKeySpeaker[] = "TTS \xb7\xa2\xd2\xf4\xc8\xcb";  // TTS 发音人
inline constexpr char kTfeKeyLanguage[] = "\xd3\xef\xd6\xd6";  // 语种
inline constexpr char kTfeKeyInternalLanguage[] = "\xc4\xda\xb2\xbf\xca\xb9\xd3\xc3\xd3\xef\xd6\xd6";  // 内部使用语种
inline constexpr char kTfeKeyTextRange[] = "\xce\xc4\xb1\xbe\xb7\xb6\xce\xa7";  // 文本范围

// Language vectors: byte 0 the language (0 Chinese, 1 English, 0xFF chosen
// run by run), byte 1 = 1 lets the word-analysis module take Chinese text,
// byte 2 = 1 lets the pronunciation module take English text.
inline constexpr unsigned char kTfeLanguageVectors[4][3] = {
    {0xFF, 0x01, 0x01},
    {0x00, 0x01, 0x01},
    {0x01, 0x01, 0x01},
    {0x01, 0x01, 0x02},
};

}  // namespace Corvane::TextFrontEnd
