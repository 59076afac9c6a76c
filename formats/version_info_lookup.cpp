/*
 * Picks the version resource the loader would choose for a given UI language, and reads a parsed
 * tree's product version through its first translation.
 */
#include "formats/version_info_lookup.h"

#include <vector>

namespace formats::pe {

const ResourceEntry* FindVersionResource(const PeImage& image, uint16_t uiLanguage) {
  const ResourceKey type = ResourceKey::FromId(kRtVersion);
  const ResourceKey name = ResourceKey::FromId(1);
  // Keeps the low 10 bits, so 0x0411 gives 0x0011.
  const uint16_t primary = static_cast<uint16_t>(uiLanguage & 0x3FF);
  for (uint16_t language : {uint16_t{0}, uiLanguage, primary, uint16_t{0x0400}, uint16_t{0x0409}}) {
    if (const ResourceEntry* entry = image.Find(type, name, language)) return entry;
  }
  // When none of the preferred languages is present, falls back to the lookup without a language.
  return image.Find(type, name);
}

std::optional<std::u16string> FirstTranslationProductVersion(const VersionInfo& info) {
  const std::vector<Translation> translations = info.translations();
  if (translations.empty()) return std::nullopt;
  // Only the first pair is tried, so a string missing from that table gives nullopt even when
  // another table holds it.
  return info.StringValue(translations.front(), u"ProductVersion");
}

}  // namespace formats::pe
