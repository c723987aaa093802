#include "base/JsonParam.h"

#include "base/NumberText.h"

namespace Corvane::Base {

namespace {

bool IsKeyChar(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

struct PairMatch {
  size_t keyBegin, keyEnd;
  size_t valueBegin, valueEnd;  // without the quotes for a string value
  size_t matchEnd;
  bool isNumber;
};

// Tries the pair pattern  "KEY":NUMBER  or  "KEY":"TEXT"  at position s,
// where KEY is one or more of [A-Za-z0-9_], NUMBER is -*\d+\.?\d* taken as
// long as it goes, and TEXT is one or more characters other than the double
// quote. This is what a search with the pattern
//   "([\w\d]+)":([-]*[\d]+[.]{0,1}[\d]*|"([^"]+)")
// finds at s (no backtracking can give a different match: each run stops at a
// character that the next element needs and the run cannot contain).
bool MatchAt(const std::u16string& t, size_t s, PairMatch& m) {
  const size_t n = t.size();
  if (t[s] != u'"') return false;
  size_t i = s + 1;
  const size_t keyBegin = i;
  while (i < n && IsKeyChar(t[i])) ++i;
  if (i == keyBegin || i + 1 >= n || t[i] != u'"' || t[i + 1] != u':') return false;
  m.keyBegin = keyBegin;
  m.keyEnd = i;
  i += 2;
  // Number alternative first.
  size_t j = i;
  while (j < n && t[j] == u'-') ++j;
  if (j < n && IsDigit(t[j])) {
    while (j < n && IsDigit(t[j])) ++j;
    if (j < n && t[j] == u'.') ++j;
    while (j < n && IsDigit(t[j])) ++j;
    m.valueBegin = i;
    m.valueEnd = j;
    m.matchEnd = j;
    m.isNumber = true;
    return true;
  }
  // Quoted alternative.
  if (i < n && t[i] == u'"') {
    const size_t close = t.find(u'"', i + 1);
    if (close != std::u16string::npos && close > i + 1) {
      m.valueBegin = i + 1;
      m.valueEnd = close;
      m.matchEnd = close + 1;
      m.isNumber = false;
      return true;
    }
  }
  return false;
}

}  // namespace

void JsonParam::Parse(const std::u16string& text) {
  _sourceText.clear();
  if (text.empty()) return;
  if (text.front() != u'{' || text.back() != u'}') {
    _sourceText = text;
    return;
  }
  size_t pos = 0;
  const size_t n = text.size();
  PairMatch m{};
  while (pos < n) {
    const size_t q = text.find(u'"', pos);
    if (q == std::u16string::npos) break;
    if (MatchAt(text, q, m)) {
      Store(text.substr(m.keyBegin, m.keyEnd - m.keyBegin),
            text.substr(m.valueBegin, m.valueEnd - m.valueBegin), m.isNumber);
      pos = m.matchEnd;
    } else {
      pos = q + 1;
    }
  }
}

void JsonParam::Store(const std::u16string& key, const std::u16string& value, bool isNumber) {
  _values[key] = value;
  _keyOrder.push_back(key);
  _numberFlags.push_back(isNumber);
}

std::u16string JsonParam::ToText() const {
  if (!_sourceText.empty()) return _sourceText;
  if (_keyOrder.empty()) return std::u16string();
  std::u16string out = u"{";
  for (size_t i = 0; i < _keyOrder.size(); ++i) {
    const std::u16string& key = _keyOrder[i];
    auto it = _values.find(key);
    out += u'"';
    out += key;
    out += u"\":";
    if (_numberFlags[i]) {
      out += it->second;
    } else {
      out += u'"';
      out += it->second;
      out += u'"';
    }
    out += u',';
  }
  out.back() = u'}';
  return out;
}

bool JsonParam::Has(const std::u16string& key) const { return _values.count(key) != 0; }

std::u16string JsonParam::GetString(const std::u16string& key) const {
  auto it = _values.find(key);
  return it == _values.end() ? std::u16string() : it->second;
}

int32_t JsonParam::GetInt(const std::u16string& key) const {
  auto it = _values.find(key);
  if (it == _values.end()) return 0;
  int32_t value = 0;
  ReadDecimalInt32(it->second, &value);
  return value;
}

void JsonParam::SetInt(const std::u16string& key, int32_t value) { Store(key, IntToWString(value), true); }

void JsonParam::SetFloat(const std::u16string& key, float value) { Store(key, FloatToWString(value), true); }

}  // namespace Corvane::Base
