// A flat set of key/value texts in insertion order, each with a flag that says
// whether its value prints bare (a number) or in double quotes. Parsed from
// and printed as {"key":value,"key":"text"}. Not a JSON parser: it picks the
// pairs of that narrow form out of a text and ignores everything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Corvane::Base {

class JsonParam {
 public:
  JsonParam() = default;
  explicit JsonParam(const std::u16string& text) { Parse(text); }

  // The text form; a text given at construction that was not in brace form
  // is printed back unchanged, whatever was set later. An empty set prints
  // as the empty text.
  std::u16string ToText() const;

  bool Has(const std::u16string& key) const;
  std::u16string GetString(const std::u16string& key) const;
  // 0 when absent; otherwise the value read as a decimal integer (leading
  // blanks, a sign, digits; 0 when no digit or beyond 32 bits).
  int32_t GetInt(const std::u16string& key) const;
  bool GetBool(const std::u16string& key) const { return GetInt(key) == 1; }

  void SetString(const std::u16string& key, const std::u16string& value) { Store(key, value, false); }
  void SetInt(const std::u16string& key, int32_t value);
  void SetFloat(const std::u16string& key, float value);
  void SetBool(const std::u16string& key, bool value) { Store(key, value ? u"1" : u"0", true); }

  const std::vector<std::u16string>& KeyOrder() const { return _keyOrder; }
  const std::vector<bool>& NumberFlags() const { return _numberFlags; }

 private:
  void Parse(const std::u16string& text);
  void Store(const std::u16string& key, const std::u16string& value, bool isNumber);

  std::vector<std::u16string> _keyOrder;
  std::vector<bool> _numberFlags;
  std::map<std::u16string, std::u16string> _values;
  std::u16string _sourceText;
};

}  // namespace Corvane::Base
