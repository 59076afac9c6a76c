/*
 * Converts FILETIME values, 100 ns ticks since 1601-01-01 UTC, to and from text. ParseFileTimeText
 * treats an all-digit string as the raw tick count and hands anything else to ParseIso. ParseIso
 * reads the calendar fields, checks them and turns them into ticks through DaysFromCivil, counted
 * from kDaysTo1601. FormatIsoFileTime runs the other way through CivilFromDays, and
 * UnixSecondsText measures ticks from kUnixEpochFileTime instead.
 */
#include "platform/sim/file_time_text.h"

#include <cstdio>

namespace platform::sim {

namespace {

// One tick is 100 ns, so a second holds ten million of them, and the part of a second below one is
// kept as seven digits of ticks.
constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::uint64_t kSecondsPerDay = 86400ull;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (Howard
// Hinnant's days_from_civil); negative before 1970.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts January and February as the last months of the previous year, so that a leap day falls
  // at the end of the counted year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Negative, since 1601 is before 1970. Subtracting it turns a day count from 1970 into one from
// 1601, and adding it back does the reverse.
const std::int64_t kDaysTo1601 = DaysFromCivil(1601, 1, 1);

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12 because it indexes the table; ParseIso checks the month before calling this.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at text[*i]; false when there are fewer.
bool Digits(std::string_view text, std::size_t* i, std::size_t n, unsigned* out) {
  unsigned v = 0;
  for (std::size_t k = 0; k < n; ++k, ++*i) {
    // After a failure *i has already moved past the digits read so far; callers then reject the
    // whole text, so that position is never used.
    if (*i >= text.size() || text[*i] < '0' || text[*i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(text[*i] - '0');
  }
  *out = v;
  return true;
}

bool Expect(std::string_view text, std::size_t* i, char c) {
  if (*i >= text.size() || text[*i] != c) return false;
  ++*i;
  return true;
}

std::optional<FileTime> ParseIso(std::string_view text) {
  std::size_t i = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Four digits, or five for the years after 9999 that a FILETIME reaches.
  const std::size_t yearDigits = text.size() > 4 && text[4] >= '0' && text[4] <= '9' ? 5 : 4;
  // Example: for "2025-03-01T12:00:00Z" this reads year 2025, month 3 and day 1, and the lines
  // below read the time.
  if (!Digits(text, &i, yearDigits, &year) || !Expect(text, &i, '-') || !Digits(text, &i, 2, &month) ||
      !Expect(text, &i, '-') || !Digits(text, &i, 2, &day))
    return std::nullopt;
  if (i >= text.size() || (text[i] != 'T' && text[i] != 't' && text[i] != ' ')) return std::nullopt;
  ++i;
  if (!Digits(text, &i, 2, &hour) || !Expect(text, &i, ':') || !Digits(text, &i, 2, &minute) ||
      !Expect(text, &i, ':') || !Digits(text, &i, 2, &second))
    return std::nullopt;
  std::uint64_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A fraction with eight or more digits is refused, not rounded.
      if (++digits > 7) return std::nullopt;  // finer than 100 ns
      fraction = fraction * 10 + static_cast<unsigned>(text[i++] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Pads the fraction to seven digits, so ".5" becomes 5000000 ticks, which is half a second.
    for (; digits < 7; ++digits) fraction *= 10;
  }
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) ++i;
  if (i != text.size()) return std::nullopt;
  // The month is checked before DaysInMonth runs because the month indexes a twelve-entry table. A
  // five-digit year below 10000, such as "09999", is refused, so each date has only one spelling.
  if (year < 1601 || (yearDigits == 5 && year < 10000) || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  // The year is at least 1601 here, so the day count is never negative and the unsigned cast keeps
  // its value.
  const auto days = static_cast<std::uint64_t>(DaysFromCivil(year, month, day) - kDaysTo1601);
  const std::uint64_t seconds = days * kSecondsPerDay + hour * 3600ull + minute * 60ull + second;
  // Checks that seconds * 10000000 + fraction fits in 64 bits without computing that product.
  if (seconds > (UINT64_MAX - fraction) / kTicksPerSecond) return std::nullopt;  // beyond 60056-05-28
  return FileTime::FromValue(seconds * kTicksPerSecond + fraction);
}

}  // namespace

std::optional<FileTime> ParseFileTimeText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool allDigits = true;
  // An all-digit text is taken as a raw tick count, so "20250301" is read as a number, not as a
  // date.
  for (char c : text) allDigits = allDigits && c >= '0' && c <= '9';
  if (!allDigits) return ParseIso(text);
  std::uint64_t value = 0;
  for (char c : text) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Refuses numbers above UINT64_MAX, checking before the multiply so that the value never
    // wraps.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return FileTime::FromValue(value);
}

std::string FormatIsoFileTime(FileTime t) {
  const std::uint64_t v = t.Value();
  const std::uint64_t seconds = v / kTicksPerSecond;
  const auto fraction = static_cast<unsigned>(v % kTicksPerSecond);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  // Converts whole days since 1601 to days since 1970 for CivilFromDays; the seconds left over
  // within the day give the hours, minutes and seconds.
  CivilFromDays(static_cast<std::int64_t>(seconds / kSecondsPerDay) + kDaysTo1601, &y, &m, &d);
  const auto s = static_cast<unsigned>(seconds % kSecondsPerDay);
  char buffer[64];
  // Without a fraction the text ends at the seconds. With one, all seven digits are written,
  // trailing zeros included.
  if (fraction)
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u.%07uZ", static_cast<long long>(y), m,
                  d, s / 3600, s / 60 % 60, s % 60, fraction);
  else
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m, d,
                  s / 3600, s / 60 % 60, s % 60);
  return buffer;
}

std::string UnixSecondsText(FileTime t) {
  const std::uint64_t v = t.Value();
  const bool before = v < kUnixEpochFileTime;
  // Before 1970 the distance is taken the other way and a minus sign is written, so the printed
  // fraction is never negative.
  const std::uint64_t ticks = before ? kUnixEpochFileTime - v : v - kUnixEpochFileTime;
  char buffer[48];
  // The seven tick digits plus "00" give nine decimals: 125000000 ticks before the epoch print as
  // "-12.500000000".
  std::snprintf(buffer, sizeof buffer, "%s%llu.%07llu00", before ? "-" : "",
                static_cast<unsigned long long>(ticks / kTicksPerSecond),
                static_cast<unsigned long long>(ticks % kTicksPerSecond));
  return buffer;
}

}  // namespace platform::sim
