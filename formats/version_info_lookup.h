// Finding a file's version resource and its product version the way the
// updater reads them on a Japanese Windows, for the simulated machine and for
// upkit (which must answer what the updater will see).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/pe_image.h"
#include "formats/version_info.h"

namespace formats::pe {

// The user interface language of the systems the updater targets (Japanese).
inline constexpr uint16_t kJapaneseLanguage = 0x0411;

// Returns the RT_VERSION resource with id 1 (VS_VERSION_INFO) in the language
// the Windows resource loader picks for a user of uiLanguage: the language-
// neutral one, then uiLanguage, its primary language without sublanguage,
// the process default (0x0400), US English, and else the lowest language.
// nullptr when the image has none.
const ResourceEntry* FindVersionResource(const PeImage& image,
                                         uint16_t uiLanguage = kJapaneseLanguage);

// Returns the "ProductVersion" text of the string table that the first
// "\VarFileInfo\Translation" entry names; nullopt when there is no
// translation or no such text.
std::optional<std::u16string> FirstTranslationProductVersion(const VersionInfo& info);

}  // namespace formats::pe
