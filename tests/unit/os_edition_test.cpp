// The edition and class tables, and detection on simulated machines.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "install/os_edition.h"
#include "platform/sim/os_state.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace install;
using platform::OsVersionInfoEx;
namespace sim = platform::sim;

// Short names for the two platform ids most rows use.
constexpr platform::Dword k9x = platform::kVerPlatformWin32Windows;
constexpr platform::Dword kNt = platform::kVerPlatformWin32Nt;
// The sentinel that marks a row as unclassified. It is never compared with an edition number; the
// test maps it to kEditionUnknown.
constexpr int kFails = -1;  // the record is not classified

// One version record and the Wow64 answer that goes with it, plus the expected edition number and
// a label for failure messages.
struct Row {
  platform::Dword platformId;
  platform::Dword major, minor, build;
  platform::Word suite;
  std::uint8_t type;
  bool wow64;
  int edition;  // kFails when the record is not classified
  const char* what;
};

// Copies only the version fields; wow64 is passed to ClassifyEdition separately. The other fields
// keep OsVersionInfoEx's defaults.
OsVersionInfoEx Record(const Row& r) {
  OsVersionInfoEx v;
  v.platformId = r.platformId;
  v.majorVersion = r.major;
  v.minorVersion = r.minor;
  v.buildNumber = r.build;
  v.suiteMask = r.suite;
  v.productType = r.type;
  return v;
}

// Every row of the edition table, its boundaries and the listed edge cases.
const Row kRows[] = {
    {k9x, 4, 0, 950, 0, 0, false, 0, "95"},
    {k9x, 4, 0, 0x040003B6, 0, 0, false, 0, "95, build in the low 16 bits"},
    {k9x, 4, 0, 1111, 0, 0, false, 1, "95 later release"},
    {k9x, 4, 0, 1001, 0, 0, false, 1, "95, build just above 1000"},
    {k9x, 4, 0, 1000, 0, 0, false, kFails, "95, build 1000"},
    {k9x, 4, 0, 999, 0, 0, false, kFails, "95, build 999"},
    {k9x, 4, 10, 1998, 0, 0, false, 2, "98"},
    {k9x, 4, 10, 0x040A07CE, 0, 0, false, 2, "98, build in the low 16 bits"},
    {k9x, 4, 10, 2222, 0, 0, false, 3, "98 SE"},
    {k9x, 4, 10, 1999, 0, 0, false, 3, "98, build just above 1998"},
    {k9x, 4, 10, 1500, 0, 0, false, kFails, "98, build 1500"},
    {k9x, 4, 90, 3000, 0, 0, false, 4, "Me"},
    {k9x, 4, 50, 1234, 0, 0, false, 22, "9x of another minor"},
    {platform::kVerPlatformWin32s, 3, 10, 0, 0, 0, false, 5, "Win32s"},
    {kNt, 3, 51, 1057, 0, 1, false, 6, "NT 3.51"},
    {kNt, 4, 0, 1381, 0, 1, false, 7, "NT 4"},
    {kNt, 5, 0, 2195, 0x0080, 3, false, 8, "2000 Datacenter"},
    {kNt, 5, 0, 2195, 0x0082, 3, false, 8, "2000 Datacenter with the enterprise bit"},
    {kNt, 5, 0, 2195, 0x0002, 3, false, 9, "2000 Advanced Server"},
    {kNt, 5, 0, 2195, 0x0000, 2, false, 10, "2000 Server (domain controller)"},
    {kNt, 5, 0, 2195, 0x0080, 1, false, 11, "2000 Professional"},
    {kNt, 5, 1, 2600, 0x0200, 1, false, 12, "XP Home"},
    {kNt, 5, 1, 2600, 0x0300, 1, false, 12, "XP Home with another bit"},
    {kNt, 5, 1, 2600, 0x0100, 1, false, 13, "XP Professional"},
    {kNt, 5, 1, 2600, 0x0100, 1, true, 13, "XP ignores the Wow64 answer"},
    {kNt, 5, 2, 3790, 0x0080, 3, false, 14, "2003 Datacenter"},
    {kNt, 5, 2, 3790, 0x0082, 3, false, 14, "2003 Datacenter with the enterprise bit"},
    {kNt, 5, 2, 3790, 0x0002, 3, false, 15, "2003 Enterprise"},
    {kNt, 5, 2, 3790, 0x0400, 3, false, 16, "2003 Web"},
    {kNt, 5, 2, 3790, 0x0410, 3, false, 17, "2003, suite 0x0410"},
    {kNt, 5, 2, 3790, 0x0100, 3, false, 17, "2003 Standard"},
    {kNt, 5, 2, 3790, 0x0000, 1, false, 17, "5.2 workstation not under Wow64"},
    {kNt, 5, 2, 3790, 0x0080, 3, true, 18, "2003 64-bit"},
    {kNt, 5, 2, 3790, 0x0000, 1, true, 19, "XP Professional 64-bit"},
    {kNt, 5, 3, 0, 0, 1, false, kFails, "NT 5.3"},
    {kNt, 6, 0, 6002, 0x0100, 1, false, 20, "Vista"},
    {kNt, 6, 1, 7601, 0x0100, 3, true, 21, "Server 2008 R2"},
    {kNt, 6, 2, 9200, 0x0100, 1, false, 20, "8 as an un-manifested program sees 10"},
    {kNt, 6, 3, 9600, 0x0100, 1, true, 21, "8.1 64-bit"},
    {kNt, 10, 0, 19045, 0x0100, 1, false, 20, "10, 32-bit: as major 6"},
    {kNt, 10, 0, 22631, 0x0100, 1, true, 21, "11, 64-bit: as major 6"},
    {kNt, 7, 0, 1, 0, 1, false, 20, "a release after 6"},
    {kNt, 2, 0, 0, 0, 1, false, kFails, "NT 2"},
    {kNt, 0, 0, 0, 0, 0, false, kFails, "NT 0"},
    {3, 7, 0, 0, 0, 0, false, 22, "an unknown platform id"},
    {0xFFFFFFFFu, 0, 0, 0, 0, 0, false, 22, "platform id -1"},
};

// A row must be classified exactly when its edition is not kFails, and an unclassified row must
// report kEditionUnknown. The 9x build can sit in the low 16 bits: 0x040003B6 gives 0x03B6 = 950,
// so that row expects the same edition as build 950. On 95, build 1000 and 999 fail, while 1001
// and above give edition 1.
TEST(OsEdition, ClassifiesEveryRowOfTheTable) {
  for (const Row& r : kRows) {
    const EditionVerdict v = ClassifyEdition(Record(r), r.wow64);
    EXPECT_EQ(v.classified, r.edition != kFails) << r.what;
    EXPECT_EQ(v.edition, r.edition == kFails ? kEditionUnknown : r.edition) << r.what;
  }
}

// The expected answer is true only on the NT platform with major above 5, or with major 5 and
// minor 2. So XP (5.1) never asks, even in the row whose wow64 field is true.
TEST(OsEdition, OnlyNt52AndLaterAskForTheWow64Test) {
  for (const Row& r : kRows) {
    const bool expected = r.platformId == kNt && (r.major > 5 || (r.major == 5 && r.minor == 2));
    EXPECT_EQ(NeedsWow64Test(Record(r)), expected) << r.what;
  }
}

// classOf[e] is the expected class of edition e, for 0 to 22, compared as an int. Editions 5, 6, 7
// and 22 share class 0. Editions outside 0..22, including INT_MIN and INT_MAX, must give
// Unsupported.
TEST(OsEdition, ClassOfEveryEdition) {
  const int classOf[23] = {1, 1, 1, 1, 1, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 5, 0};
  for (int e = 0; e <= 22; ++e)
    EXPECT_EQ(static_cast<int>(PlatformClassOfEdition(e)), classOf[e]) << "edition " << e;
  for (int e : {-1, 23, 100, INT_MIN, INT_MAX})
    EXPECT_EQ(PlatformClassOfEdition(e), PlatformClass::Unsupported) << "edition " << e;
}

// The arguments are: whether detection succeeded, the edition, and whether the system is NT. After
// a failure the edition 21 is ignored and only the NT answer decides. After a success the NT
// answer is ignored, so edition 22 gives Unsupported even on NT.
TEST(OsEdition, FailedDetectionFallsBackOnTheNtQuestion) {
  EXPECT_EQ(ResolvePlatformClass(false, 21, true), PlatformClass::Nt5x86);
  EXPECT_EQ(ResolvePlatformClass(false, 21, false), PlatformClass::Win9x);
  EXPECT_EQ(ResolvePlatformClass(true, 21, false), PlatformClass::Nt6x64);
  EXPECT_EQ(ResolvePlatformClass(true, 22, true), PlatformClass::Unsupported);
}

// Of classes 0 to 5, only 3 and 5 are 64-bit, and only 4 and 5 are Vista or later.
TEST(OsEdition, SixtyFourBitAndVistaClasses) {
  for (int c = 0; c <= 5; ++c) {
    const auto pc = static_cast<PlatformClass>(c);
    EXPECT_EQ(Is64BitSystem(pc), c == 3 || c == 5) << c;
    EXPECT_EQ(IsVistaOrLater(pc), c == 4 || c == 5) << c;
  }
}

class OsDetection : public testsupport::SimMachineTest {
 protected:
  // Sets the named system state on the fixture's machine, then switches it to 64-bit when asked.
  // The ASSERT inside this void helper only returns from the helper, so the calling test goes on.
  void Use(const char* name, bool sixtyFourBit) {
    auto state = sim::OsStateNamed(name);
    ASSERT_TRUE(state) << name;
    sim::SetOs(machine, *state);
    if (sixtyFourBit) sim::MakeSixtyFourBit(machine);
  }
  // Finds the library record by resolving kernel32.dll in the machine's system directory. The
  // result is dereferenced without a check.
  sim::SimLibrary& Kernel32() {
    return *machine.libraries.Find(
        sim::FileSystem::KeyOf(*machine.files.Resolve(machine.systemDirectory + "\\kernel32.dll")));
  }
};

TEST_F(OsDetection, NamedSystemsGiveTheirEditions) {
  struct Case {
    const char* name;
    bool sixtyFourBit;
    int edition;
  };
  const Case cases[] = {
      {"win95", false, 0},   {"win98", false, 3},    {"winme", false, 4},  {"nt351", false, 6},
      {"nt40", false, 7},    {"win2k", false, 11},   {"winxp", false, 13}, {"win2003", false, 17},
      {"winxp64", true, 19}, {"win2003", true, 18},  {"vista", false, 20}, {"win2008", true, 21},
      {"win7", false, 20},   {"win7", true, 21},     {"win10", false, 20}, {"win10", true, 21},
  };
  // Each case builds its own Machine under a ScopedMachine, so one case's 64-bit switch cannot
  // carry into the next.
  for (const Case& c : cases) {
    platform::sim::Machine fresh;
    platform::sim::ScopedMachine scope(fresh);
    auto state = sim::OsStateNamed(c.name);
    ASSERT_TRUE(state) << c.name;
    sim::SetOs(fresh, *state);
    if (c.sixtyFourBit) sim::MakeSixtyFourBit(fresh);
    OsEdition os;
    EXPECT_TRUE(DetectOsEdition(&os)) << c.name;
    EXPECT_EQ(os.edition, c.edition) << c.name << (c.sixtyFourBit ? " 64-bit" : "");
  }
  // "win11" is not a name the simulated states know.
  EXPECT_FALSE(sim::OsStateNamed("win11")) << "a name Wine does not know";
}

// Major 10 is not rejected as unknown. It gives edition 20, or 21 once the machine is 64-bit, and
// so the classes Nt6x86 and Nt6x64.
TEST_F(OsDetection, NewerNtReleaseIsVistaAndLaterNotAFailure) {
  sim::OsState state = machine.os;
  state.version.majorVersion = 10;
  state.version.minorVersion = 0;
  state.version.buildNumber = 19045;
  sim::SetOs(machine, state);
  OsEdition os;
  ASSERT_TRUE(DetectOsEdition(&os));
  EXPECT_EQ(os.edition, 20);
  EXPECT_EQ(GetPlatformClass(os, true), PlatformClass::Nt6x86);
  sim::MakeSixtyFourBit(machine);
  ASSERT_TRUE(DetectOsEdition(&os));
  EXPECT_EQ(os.edition, 21);
  EXPECT_EQ(GetPlatformClass(os, true), PlatformClass::Nt6x64);
}

// Making the version query fail for one structure size forces detection to fail. If even the
// plain-size query fails, NT cannot be told and the fallback is Win9x. If only the extended query
// fails, both win7 and winxp fall back to Nt5x86.
TEST_F(OsDetection, FailedQueriesUseTheFallback) {
  struct Case {
    const char* system;
    platform::Dword failingSize;
    PlatformClass fallback;
  };
  const Case cases[] = {
      {"win7", platform::kOsVersionInfoSize, PlatformClass::Win9x},  // cannot even tell NT
      {"win7", platform::kOsVersionInfoExSize, PlatformClass::Nt5x86},
      {"winxp", platform::kOsVersionInfoExSize, PlatformClass::Nt5x86},
  };
  for (const Case& c : cases) {
    auto state = sim::OsStateNamed(c.system);
    // The named state is dereferenced without a check.
    state->failingQuerySizes = {c.failingSize};
    sim::SetOs(machine, *state);
    OsEdition os;
    // The edition is preset to 3 to show that a failed detection overwrites it with
    // kEditionUnknown.
    os.edition = 3;
    EXPECT_FALSE(DetectOsEdition(&os)) << c.system << " " << c.failingSize;
    EXPECT_EQ(os.edition, kEditionUnknown);
    // Here, and below, the second argument is the result the detection just returned.
    EXPECT_EQ(GetPlatformClass(os, false), c.fallback) << c.system << " " << c.failingSize;
  }
}

// A 98 record with build 1500 is unclassified, as in the table, yet still falls back to Win9x.
// With minor 50 it is classified as edition 22, whose class is Unsupported.
TEST_F(OsDetection, UnclassifiedNineXStillCountsAsNineX) {
  sim::OsState state = *sim::OsStateNamed("win98");
  state.version.buildNumber = 1500;
  sim::SetOs(machine, state);
  OsEdition os;
  EXPECT_FALSE(DetectOsEdition(&os));
  EXPECT_EQ(GetPlatformClass(os, false), PlatformClass::Win9x);
  state.version.minorVersion = 50;
  sim::SetOs(machine, state);
  EXPECT_TRUE(DetectOsEdition(&os)) << "another minor is classified as unknown";
  EXPECT_EQ(GetPlatformClass(os, true), PlatformClass::Unsupported);
}

// With the redirection switch missing, a 64-bit 2003 gets edition 17, as in the table row "2003
// Standard", instead of 18.
TEST_F(OsDetection, Wow64TestNeedsBothFunctions) {
  // A 64-bit 5.2 system whose kernel32 lacks the redirection switch counts
  // as not Wow64: its edition is the 32-bit one.
  Use("win2003", true);
  sim::OsState state = machine.os;
  state.offersWow64FsRedirection = false;
  sim::SetOs(machine, state);
  OsEdition os;
  ASSERT_TRUE(DetectOsEdition(&os));
  EXPECT_EQ(os.edition, 17);
}

// totalLoads counts every load of kernel32, while loadCount is the number of loads still held. XP
// never loads it. Win7 loads it once and releases it afterwards.
TEST_F(OsDetection, Wow64TestRunsOnlyWhereTheEditionNeedsIt) {
  Use("winxp", false);
  OsEdition os;
  ASSERT_TRUE(DetectOsEdition(&os));
  EXPECT_EQ(Kernel32().totalLoads, 0) << "XP's edition does not depend on Wow64";
  Use("win7", false);
  ASSERT_TRUE(DetectOsEdition(&os));
  EXPECT_EQ(Kernel32().totalLoads, 1);
  EXPECT_EQ(Kernel32().loadCount, 0) << "released after the test";
}

// A null output record makes detection return false.
TEST_F(OsDetection, NullRecordIsRefused) { EXPECT_FALSE(DetectOsEdition(nullptr)); }

}  // namespace
