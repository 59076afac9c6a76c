// The checks before an update run touches anything: is the product
// installed, may the user change its folder and keys, does the key group of
// the list apply to the installed release, and does any program hold a file
// that the update would replace. They work on a loaded engine (its groups,
// files and run state) and show some messages themselves; the run sequence
// calls them in a fixed order and decides what follows.
//
// Which outcome wins, in the order the checks meet them: the install folder
// not found (-1, message 105); folder or keys not writable (-2, message 108);
// the key group not applicable (EvaluateGroup's own message or question;
// the silent precheck does not report it and skips that group's probe); a
// file in use (-3; message 106 for the first locked file).
#pragma once

#include <array>
#include <string_view>

#include "install/update_engine.h"

namespace sys {

// Endings of a target path that the in-use precheck never probes, compared
// byte for byte with letter case (".HTM" is probed).
inline constexpr std::array<const char*, 10> kInUseSkipList = {
    "NvStartUp.bmp",  "NvVDRun.exe",     "VdxDrv.dll", "NvComServer.dll", "AvcVidDec.dll",
    "homeTVComm.dll", "MobTvWinRes.ini", ".htm",       ".jpg",            ".gif"};

// File names (without regard to case) never tested for being in use.
inline constexpr std::array<const char*, 3> kLockExemptNames = {"QLXEnc.dll", "tncodec.dll",
                                                                "DSETUP.dll"};
// Names that the full check exempts besides those.
inline constexpr std::array<const char*, 2> kReplaceExemptNames = {"NvVDRun.exe", "VdxDrv.dll"};

// PrecheckInstall's answers.
inline constexpr int kPrecheckClear = 0;
inline constexpr int kPrecheckNotInstalled = -1;
inline constexpr int kPrecheckNotWritable = -2;
inline constexpr int kPrecheckFileInUse = -3;

// true when path ends with an entry of kInUseSkipList.
bool IsOnInUseSkipList(std::string_view path);
// true when the file name of path is one of kLockExemptNames, or, with
// alsoReplaceExempt, of kReplaceExemptNames (without regard to case).
bool IsLockExempt(std::string_view path, bool alsoReplaceExempt);

// The silent precheck: resets the engine's progress count and same-version
// answer and enables messages, then answers kPrecheckNotInstalled,
// kPrecheckNotWritable, kPrecheckFileInUse (the first group in list order
// that GroupHasFileInUse) or kPrecheckClear. Shows nothing.
int PrecheckInstall(install::UpdateEngine& engine);

// true when a file of group is held open by another program. A group that
// holds the key file is probed only when its silent verdict is Install; the
// Lantern group, a group without files and an index outside the list give
// false.
bool GroupHasFileInUse(install::UpdateEngine& engine, int group);

// true when another program holds the entry's installed file open (opening
// it without sharing fails with a sharing violation); a file that is merely
// read-only is not in use. An entry whose path ends with an entry of
// kInUseSkipList is never in use, and its existing file is set to
// archive-only (clearing read-only; a failure is ignored); a name of
// kLockExemptNames is never in use. With redirectionOff the file is looked
// at with the 64-bit file-system redirection switched off. false for a
// missing entry.
bool ProbeFileInUse(install::UpdateEngine& engine, int group, int file, bool redirectionOff);

// The full check, with messages: resets the run state as PrecheckInstall
// does; message 105 when the product is not installed, 108 when its folder
// or keys are not writable; false for an empty list; then CheckGroupReady
// for each group in list order, the first false ending it. true when the
// update may run.
bool CheckApplicability(install::UpdateEngine& engine, bool checkLocks);

// true when group may be updated: its key group verdict (stored as the
// engine's lastVerdict, asked interactively) is Install, it has files, and
// (unless it is the Lantern group) each file is replaceable, counting each
// in the engine's progress count.
bool CheckGroupReady(install::UpdateEngine& engine, int group, bool checkLocks);

// With checkLocks, and unless the file's name is exempt (kLockExemptNames or
// kReplaceExemptNames), resets the file's attributes to normal and tells
// whether it can be opened for writing without sharing; a locked file brings
// message 106 while the engine's messages are enabled. Works with
// redirection off for a group whose files lie in the 64-bit system folder.
// true for a missing entry or path, and without checkLocks.
bool CheckFileReplaceable(install::UpdateEngine& engine, int group, int file, bool checkLocks);

}  // namespace sys
