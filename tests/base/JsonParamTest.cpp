// The parameter-text set: what it picks out of a text, what it ignores, and
// how it prints.
#include <gtest/gtest.h>
#include <pthread.h>

#include "base/JsonParam.h"

using Corvane::Base::JsonParam;

TEST(JsonParam, TextsThatGiveNoPairs) {
  struct Case {
    std::u16string in;
    std::u16string printed;
  } cases[] = {
      {u"", u""},
      {u"{}", u""},
      {u"abc", u"abc"},
      {u"{", u"{"},
      {u"{\"a\":1,\"b\":2", u"{\"a\":1,\"b\":2"},   // no closing brace: kept as it is
      {u" {\"a\":1}", u" {\"a\":1}"},               // nothing is trimmed before the test
      {u"{\"a\": 1}", u""},                         // blank after the colon
      {u"{\"a\" :1}", u""},                         // blank before the colon
      {u"{\" a\":1}", u""},                         // blank inside the key's quotes
      {u"{\"a-b\":1}", u""},                        // key with another character
      {u"{\"\":1}", u""},                           // empty key
      {u"{\"a\":\"\"}", u""},                       // empty string
      {u"{\"a\":+1}", u""},                         // leading plus
      {u"{\"a\":.5}", u""},                         // leading point
      {u"{\"a\":[1,2]}", u""},                      // arrays
      {u"{\"a\":null,\"b\":false}", u""},
  };
  for (const Case& c : cases) {
    JsonParam p(c.in);
    EXPECT_TRUE(p.KeyOrder().empty());
    EXPECT_EQ(p.ToText(), c.printed);
  }
}

TEST(JsonParam, PairsFlagsAndOrder) {
  const std::u16string text = u"{\"x\":1,\"y\":\"u v\",\"z\":-2.50}";
  JsonParam p(text);
  EXPECT_EQ(p.KeyOrder(), (std::vector<std::u16string>{u"x", u"y", u"z"}));
  EXPECT_EQ(p.NumberFlags(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(p.GetString(u"y"), u"u v");
  EXPECT_EQ(p.GetString(u"z"), u"-2.50");
  EXPECT_EQ(p.ToText(), text);
}

TEST(JsonParam, WhatTheSearchFindsInsideOtherForms) {
  struct Case {
    std::u16string in;
    std::u16string printed;
  } cases[] = {
      {u"{\"a\":true,\"b\":2}", u"{\"b\":2}"},
      {u"{\"o\":{\"p\":5}}", u"{\"p\":5}"},               // nested pairs come up to the top
      {u"{\"a\":1e5}", u"{\"a\":1}"},                      // the exponent is dropped
      {u"{\"a\":--3}", u"{\"a\":--3}"},                    // dashes are part of the number form
      {u"{\"a\":1.2.3}", u"{\"a\":1.2}"},
      {u"{\"a\":7.}", u"{\"a\":7.}"},
      {u"{\"a\":\"x\\\"b\"}", u"{\"a\":\"x\\\"}"},        // an escaped quote cuts the value
      {u"{\"s\":\"a,b:{c}\n d\"}", u"{\"s\":\"a,b:{c}\n d\"}"},
      {u"{\"k\u00e9\":1,\"k\":2}", u"{\"k\":2}"},          // keys are ASCII word characters
      {u"{\"a\":\"1\",\"a\":2}", u"{\"a\":\"2\",\"a\":2}"},  // twice, both with the last value
  };
  for (const Case& c : cases) EXPECT_EQ(JsonParam(c.in).ToText(), c.printed);
}

TEST(JsonParam, SettersAndPrinting) {
  JsonParam p;
  EXPECT_EQ(p.ToText(), u"");
  p.SetInt(u"time_len", 35);
  EXPECT_EQ(p.ToText(), u"{\"time_len\":35}");

  JsonParam q;
  q.SetString(u"err_code", u"3");
  q.SetBool(u"media_stop", true);
  EXPECT_EQ(q.ToText(), u"{\"err_code\":\"3\",\"media_stop\":1}");

  JsonParam r;
  r.SetInt(u"n", -7);
  r.SetFloat(u"f", 85.5f);
  r.SetFloat(u"g", 1.5e6f);
  r.SetBool(u"b", false);
  r.SetString(u"", u"any key");
  EXPECT_EQ(r.ToText(), u"{\"n\":-7,\"f\":85.5,\"g\":1.5e+006,\"b\":0,\"\":\"any key\"}");
}

TEST(JsonParam, QuotesAreNotEscaped) {
  JsonParam p;
  p.SetString(u"v", u"say \"hi\"");
  const std::u16string text = p.ToText();
  EXPECT_EQ(text, u"{\"v\":\"say \"hi\"\"}");
  EXPECT_NE(JsonParam(text).GetString(u"v"), u"say \"hi\"");
}

TEST(JsonParam, Getters) {
  JsonParam p(u"{\"a\":\"12abc\",\"b\":\"abc\",\"c\":1,\"d\":2,\"e\":\"true\",\"f\":\" -4\"}");
  EXPECT_EQ(p.GetInt(u"a"), 12);
  EXPECT_EQ(p.GetInt(u"b"), 0);
  EXPECT_EQ(p.GetInt(u"missing"), 0);
  EXPECT_EQ(p.GetInt(u"f"), -4);
  EXPECT_TRUE(p.GetBool(u"c"));
  EXPECT_FALSE(p.GetBool(u"d"));
  EXPECT_FALSE(p.GetBool(u"e"));
  EXPECT_EQ(p.GetString(u"missing"), u"");
  EXPECT_TRUE(p.Has(u"a"));
  EXPECT_FALSE(p.Has(u"A"));
}

TEST(JsonParam, SourceTextWinsOverLaterPairs) {
  JsonParam p(u"plain text");
  p.SetInt(u"n", 1);
  EXPECT_EQ(p.ToText(), u"plain text");
  EXPECT_TRUE(p.Has(u"n"));
  EXPECT_EQ(p.GetInt(u"n"), 1);
}

namespace {

std::u16string HugeText(size_t n) {
  std::u16string text = u"{\"big\":\"";
  text.append(n, u'x');
  text += u"\",\"n\":1}";
  return text;
}

void* ParseHuge(void* arg) {
  auto* ok = static_cast<bool*>(arg);
  const std::u16string text = HugeText(1000000);
  JsonParam p(text);
  *ok = p.GetString(u"big").size() == 1000000 && p.GetInt(u"n") == 1 && p.ToText() == text;
  return nullptr;
}

}  // namespace

TEST(JsonParam, MillionCharacterValueOnSmallStack) {
  bool ok = false;
  ParseHuge(&ok);
  EXPECT_TRUE(ok);

  // The same on a 256 KiB thread stack: the matcher must not recurse.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ok = false;
  ASSERT_EQ(pthread_create(&thread, &attr, &ParseHuge, &ok), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);

  // Many unfinished pairs (each an empty string value) must not make the
  // search quadratic or deep; none of them is a pair.
  std::u16string noisy = u"{";
  for (int i = 0; i < 200000; ++i) noisy += u"\"k\":\"";
  noisy += u"}";
  JsonParam n(noisy);
  EXPECT_TRUE(n.KeyOrder().empty());
  EXPECT_EQ(n.ToText(), u"");
}
