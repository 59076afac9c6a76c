// FILETIMEs written as text in machine folders: as the plain number of
// 100 ns intervals since 1601-01-01 UTC, or as an ISO 8601 UTC time that a
// person can read and write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::sim {

// Returns the time that text gives: a decimal FILETIME ("134119332000000000")
// or "YYYY-MM-DDThh:mm:ss" with an optional fraction of up to seven digits
// and an optional "Z" (the time is UTC either way; a space may stand for the
// "T"; years 1601 to 9999, or five digits for the years after 9999 up to
// the largest FILETIME, 60056-05-28T05:36:10.9551615Z). Nothing for anything
// else, including dates that do not exist and numbers beyond 64 bits.
std::optional<FileTime> ParseFileTimeText(std::string_view text);

// Returns t as "YYYY-MM-DDThh:mm:ssZ" (a five-digit year after 9999), with
// ".fffffff" before the "Z" when t is not a whole second, so that
// ParseFileTimeText gives every FILETIME back exactly.
std::string FormatIsoFileTime(FileTime t);

// The FILETIME of the Unix epoch (1970-01-01 UTC).
inline constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;

// Returns t as seconds since the Unix epoch with nine decimals, as
// "touch -d @SECONDS" takes it ("-12.500000000" for a time before 1970).
std::string UnixSecondsText(FileTime t);

}  // namespace platform::sim
