// The logging facade: hooks, levels and texts as the hooks receive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/LogFacade.h"

using namespace Corvane::Base;

namespace {

// The hooks are plain functions without a user pointer, so what they receive has to be collected
// in globals.
std::vector<std::pair<int, std::u16string>> g_wide;
std::vector<std::pair<int, std::string>> g_narrow;

void WideSink(int level, const char16_t* text) { g_wide.emplace_back(level, text); }
void NarrowSink(int level, const char* text) { g_narrow.emplace_back(level, text); }

// Swaps in both hooks for one test and puts the former ones back on destruction, which also
// happens when a failed ASSERT returns early. Clearing the lists lets every test count its
// messages from zero.
struct HookScope {
  WideLogHook oldWide;
  NarrowLogHook oldNarrow;
  HookScope(WideLogHook w, NarrowLogHook n)
      : oldWide(GetLogHooks().wide.exchange(w)), oldNarrow(GetLogHooks().narrow.exchange(n)) {
    g_wide.clear();
    g_narrow.clear();
  }
  ~HookScope() {
    GetLogHooks().wide = oldWide;
    GetLogHooks().narrow = oldNarrow;
  }
};

}  // namespace

TEST(LogFacade, NullHooksDiscard) {
  HookScope scope(nullptr, nullptr);
  { LogStream(LOG_LVL_ERR) << "nothing"; }
  { LogStreamA(LOG_LVL_ERR) << "nothing"; }
  EXPECT_TRUE(g_wide.empty());
  EXPECT_TRUE(g_narrow.empty());
}

TEST(LogFacade, MessagesReachTheHookOfTheirWidth) {
  HookScope scope(&WideSink, &NarrowSink);
  // The statement's end destroys the temporary stream, and the hook has the whole message by the
  // next line. The trailing "100%s %d" must arrive unchanged, which shows that message text is not
  // used as a format string.
  LogStream(LOG_LVL_ERR) << "AvuKitImpl::SetParam - " << u"bad \u00e9 " << 42 << ' ' << -7L << ' ' << 2.5
                         << ' ' << true << " 100%s %d";
  LogStreamA(LOG_LVL_WAN) << "narrow " << u"\u00e9" << ' ' << 3u << ' ' << 1234567.0f;
  ASSERT_EQ(g_wide.size(), 1u);
  EXPECT_EQ(g_wide[0].first, LOG_LVL_ERR);
  EXPECT_EQ(g_wide[0].second, u"AvuKitImpl::SetParam - bad \u00e9 42 -7 2.5 1 100%s %d");
  ASSERT_EQ(g_narrow.size(), 1u);
  EXPECT_EQ(g_narrow[0].first, LOG_LVL_WAN);
  // The wide piece arrives as UTF-8, two bytes for U+00E9, and the float has a three-digit
  // exponent.
  EXPECT_EQ(g_narrow[0].second, "narrow \xc3\xa9 3 1.23457e+006");
}

TEST(LogFacade, SilencingOneWidthKeepsTheOther) {
  HookScope scope(nullptr, &NarrowSink);
  { LogStream(LOG_LVL_INF) << "dropped"; }
  { LogStreamA(LOG_LVL_INF) << "kept"; }
  EXPECT_TRUE(g_wide.empty());
  ASSERT_EQ(g_narrow.size(), 1u);
  EXPECT_EQ(g_narrow[0].second, "kept");
}

TEST(LogFacade, LevelBits) {
  const int bits[] = {LOG_LVL_CRT, LOG_LVL_ERR, LOG_LVL_WAN, LOG_LVL_INF, LOG_LVL_VBS,
                      LOG_LVL_DBG, LOG_LVL_PRF, LOG_LVL_TRC, LOG_LVL_SPK};
  // Each level is a single bit, from 1 for LOG_LVL_CRT to 256 for LOG_LVL_SPK, so levels can be
  // combined in a mask.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bits[i], 1 << i);
}
