// The registry as a 32-bit program sees it on a 64-bit Windows (Windows 7
// and later, and a 64-bit Wine prefix): most of HKEY_LOCAL_MACHINE\Software
// is a view of HKEY_LOCAL_MACHINE\Software\Wow6432Node, the COM parts of
// Software\Classes are a view of Software\Classes\Wow6432Node, and a list of
// keys is shared by both views. Rules on key paths only: the simulated
// registry stores every key where it really is, and the key calls map a
// program's path to that place.
#pragma once

#include <string>
#include <string_view>

namespace platform::sim {

// Returns where a path under HKEY_LOCAL_MACHINE really is when a 32-bit
// program names it on a 64-bit machine: "Software\X" becomes
// "Software\Wow6432Node\X" except for the shared keys and Software\Classes;
// "Software\Classes\CLSID" (and DirectShow, Interface, Media Type,
// MediaFoundation) becomes "Software\Classes\Wow6432Node\CLSID"; the rest of
// Software\Classes is shared. A path that already lies in a Wow6432Node
// stays there. Levels are joined by single backslashes; names keep their
// spelling. Paths outside Software are returned as they are.
std::string ThirtyTwoBitViewPath(std::string_view path);

// Returns where a path under HKEY_LOCAL_MACHINE leads once the links of a
// 64-bit registry are followed: the shared keys as seen inside
// Software\Wow6432Node are links to the 64-bit keys, and
// Software\Wow6432Node\Classes is a link to Software\Classes\Wow6432Node.
// Every view goes through these links.
std::string FollowWow64Links(std::string_view path);

}  // namespace platform::sim
