// FILETIMEs as text: ISO times and plain numbers read exactly, impossible
// dates refused, and the written forms read back to the same 100 ns.
#include "platform/sim/file_time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::sim {
namespace {

// Accepted forms: T and Z in either case, a space with no zone, up to seven fraction digits in 100
// ns units, five-digit years past 9999 up to the largest 64-bit value, and a bare decimal number
// taken as the raw value.
TEST(FileTimeTextTest, ReadsIsoTimesAndNumbers) {
  struct Case {
    const char* text;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"1601-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00Z", kUnixEpochFileTime},
      {"2024-01-02T03:04:05.5Z", 133486382455000000ull},
      {"2024-01-02t03:04:05.5z", 133486382455000000ull},
      {"2026-01-05 09:00:00", 134120772000000000ull},
      {"2000-02-29T23:59:59.9999999Z", 125963423999999999ull},
      {"9999-12-31T23:59:59Z", 2650467743990000000ull},
      {"10000-01-01T00:00:00Z", 2650467744000000000ull},
      {"60056-05-28T05:36:10.9551615Z", ~0ull},
      {"42", 42},
      {"18446744073709551615", ~0ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = ParseFileTimeText(c.text);
    // ASSERT stops the case here, so the dereference below never runs on an empty result.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Value(), c.value);
  }
}

TEST(FileTimeTextTest, RefusesWhatIsNoTime) {
  // Rejected forms: a sign, a number above 2^64-1, a missing leap day, out-of-range fields, eight
  // fraction digits, a dot with no digits, a date alone, a one-digit month, trailing text, zone
  // offsets, a zero-padded five-digit year, and anything beyond ~0ull.
  for (const char* text : {"", "-5", "18446744073709551616", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                           "1600-12-31T23:59:59Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
                           "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
                           "2024-01-01T00:00:60Z", "2024-01-01T00:00:00.12345678Z", "2024-01-01T00:00:00.Z",
                           "2024-01-01", "2024-1-01T00:00:00Z", "2024-01-01T00:00:00Zx", "2024-01-01T00:00:00+09:00",
                           // Five digits only for years after 9999, and no further than a FILETIME goes.
                           "09999-12-31T00:00:00Z", "60056-05-28T05:36:10.9551616Z", "60056-05-29T00:00:00Z",
                           "99999-01-01T00:00:00Z", "100000-01-01T00:00:00Z"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseFileTimeText(text));
  }
}

TEST(FileTimeTextTest, WrittenTimesReadBackExactly) {
  struct Case {
    std::uint64_t value;
    const char* iso;
  };
  // In these rows a fraction is always written with seven digits, and a whole second is written
  // with none.
  const Case cases[] = {
      {0, "1601-01-01T00:00:00Z"},
      {133486382455000000ull, "2024-01-02T03:04:05.5000000Z"},
      {125963423999999999ull, "2000-02-29T23:59:59.9999999Z"},
      {133497000001234567ull, "2024-01-14T10:00:00.1234567Z"},
      {2650467744000000000ull, "10000-01-01T00:00:00Z"},
      {~0ull, "60056-05-28T05:36:10.9551615Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(FormatIsoFileTime(FileTime::FromValue(c.value)), c.iso);
    // Each written form must also parse back to the exact value, down to one 100 ns unit.
    EXPECT_EQ(ParseFileTimeText(c.iso)->Value(), c.value);
  }
}

TEST(FileTimeTextTest, UnixSecondsKeepTheirSignAndAllDigits) {
  // Nine decimals are written. One unit is 100 ns, so kUnixEpochFileTime + 1 gives 0.000000100.
  EXPECT_EQ(UnixSecondsText(FileTime::FromValue(kUnixEpochFileTime)), "0.000000000");
  EXPECT_EQ(UnixSecondsText(FileTime::FromValue(kUnixEpochFileTime + 1)), "0.000000100");
  // 5000000 units before the epoch is half a second, and the sign is kept even though the whole
  // part is zero.
  EXPECT_EQ(UnixSecondsText(FileTime::FromValue(kUnixEpochFileTime - 5000000)), "-0.500000000");
  EXPECT_EQ(UnixSecondsText(FileTime::FromValue(133497000001234567ull)), "1705226400.123456700");
}

}  // namespace
}  // namespace platform::sim
