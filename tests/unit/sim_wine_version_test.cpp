// The Wine version setting chosen for a machine's version record shows the
// updater that same record under Wine.
#include "platform/sim/wine_version.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/os_state.h"

namespace platform::sim {
namespace {

TEST(WineVersionTest, EachWineSettingsRecordMapsToASettingWithTheSameRecord) {
  struct Case {
    const char* name;
    const char* chosen;
  };
  // win8 and win81 report what win10 reports to a program without a manifest.
  const Case cases[] = {{"win95", "win95"}, {"win98", "win98"},     {"winme", "winme"},     {"nt351", "nt351"},
                        {"nt40", "nt40"},   {"win2k", "win2k"},     {"winxp", "winxp"},     {"winxp64", "winxp64"},
                        {"win2003", "win2003"}, {"vista", "vista"}, {"win2008", "win2008"}, {"win7", "win7"},
                        {"win8", "win10"},  {"win81", "win10"},     {"win10", "win10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = OsStateNamed(c.name);
    ASSERT_TRUE(state);
    EXPECT_EQ(WineVersionFor(state->version), c.chosen);
    const auto chosen = OsStateNamed(c.chosen);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::memcmp(&chosen->version, &state->version, sizeof state->version), 0);
  }
}

TEST(WineVersionTest, RecordsWithoutAWineTwinGoToTheNearestSetting) {
  OsVersionInfoEx v;
  v.platformId = kVerPlatformWin32s;
  EXPECT_EQ(WineVersionFor(v), "win31");
  v.platformId = kVerPlatformWin32Nt;
  v.majorVersion = 6;
  v.minorVersion = 1;
  v.productType = kVerNtServer;
  EXPECT_EQ(WineVersionFor(v), "win2008r2");
  v.majorVersion = 10;
  v.minorVersion = 0;
  EXPECT_EQ(WineVersionFor(v), "win10");
}

}  // namespace
}  // namespace platform::sim
