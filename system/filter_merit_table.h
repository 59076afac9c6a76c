// The suite's configuration of DirectShow filter merits: which filter
// registrations an update adjusts and to what merit. This table is the one
// place that names them; the sample machines carry registrations for each
// of its instances (samples/machines/*/registry.reg).
#pragma once

#include <array>
#include <cstdint>

namespace sys {

// DirectShow's category of filters: registrations live under
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{this}\Instance\{instance}.
inline constexpr const char* kDirectShowFilterCategory = "{083863F1-70DE-11d0-BD40-00A0C911CE86}";
// The value holding a filter's registration (REGFILTER2 in its binary form:
// version at offset 0, merit at offset 4, then the pins).
inline constexpr const char* kFilterDataValue = "FilterData";

inline constexpr std::uint32_t kMeritDoNotUse = 0x200000;
inline constexpr std::uint32_t kMeritBelowNormal = 0x5FFFFF;  // one below MERIT_NORMAL (0x600000)

// One filter instance the suite adjusts.
struct FilterMeritEntry {
  const char* clsid;  // the instance's CLSID, in braces
  const char* name;   // what the filter is, for people
};

// One group of instances that get the same merit, applied in table order.
struct FilterMeritGroup {
  char letter;
  std::uint32_t merit;
  const FilterMeritEntry* entries;
  int count;
};

// Group A: decoders and splitters of the suite's earlier releases, which the
// current ones replace; never to be picked by the graph builder again.
inline constexpr FilterMeritEntry kMeritGroupA[] = {
    {"{6C801544-8BE9-448F-A637-695B6300F7A1}", "Nv MPEG-2 Video Decoder 8"},
    {"{369E91F7-567D-4A8A-A8CF-3B2DC8111A9B}", "Nv MPEG-2 Audio Decoder 8"},
    {"{3664AD01-B7A2-41DF-888F-7EBC7577E5CA}", "Nv MPEG-2 Splitter 8"},
    {"{04481E66-5C57-4DF8-A341-CAAB0E00F704}", "Nv AVC Video Decoder 8"},
    {"{6931B011-6158-4CB7-8EB4-2EF130DF2FD9}", "Nv AAC Audio Decoder 8"},
    {"{4286FD2E-5E20-4696-8C33-D20D213FC927}", "Nv LPCM Audio Decoder 8"},
    {"{B8BD34A7-06B2-4FE5-84E1-6EBCF7BEF3D8}", "Nv Dolby Audio Decoder 8"},
    {"{B28BE5FB-923A-456B-8992-F6AFDF63C554}", "Nv DV Splitter 8"},
    {"{A0E06382-4067-4BB5-839F-CCFDD0854CB2}", "Nv DV Video Decoder 8"},
    {"{0B302A98-5BCD-47AF-925D-19E84077A2A3}", "Nv Transport Stream Splitter 8"},
    {"{09B06916-C8DD-49B5-9661-DD0B6E090610}", "Nv Subpicture Decoder 8"},
    {"{E64D88C0-8C3D-41B2-A5BD-FAAD3A24D93A}", "Nv Video Renderer Bridge 8"},
    {"{0A083E9B-2305-49CE-B6E7-759920BB982F}", "Nv Audio Renderer Bridge 8"},
    {"{77706713-9498-4148-90FC-3674D85DFCA7}", "Nv Line 21 Decoder 8"},
};
// Group B: the disc-image player's private filters, used only by the suite's
// own graphs, which name them directly.
inline constexpr FilterMeritEntry kMeritGroupB[] = {
    {"{489FC4C3-BC26-4E36-8EE6-15EFD28BD2D9}", "Nv Image Source"},
    {"{8117B278-7587-43F2-9BB1-61A2A5783FE1}", "Nv Image Splitter"},
    {"{77F5968B-B0D1-4660-A978-8432EF79819E}", "Nv Menu Overlay"},
    {"{2DEF748B-A7C0-496B-B3E7-E4440D0A935F}", "Nv Navigator"},
};
// Group C: the current decoders, offered to other programs just below the
// system's own.
inline constexpr FilterMeritEntry kMeritGroupC[] = {
    {"{FA577A24-A0E8-4DA3-9D95-C4BA101B9D78}", "Nv MPEG-2 Video Decoder"},
    {"{5AD8F42D-8CED-45E7-A2B3-A80C628F5FFB}", "Nv AVC Video Decoder"},
};
// Group D: the sound-effect filter.
inline constexpr FilterMeritEntry kMeritGroupD[] = {
    {"{19048901-B67E-43C8-995F-35613467D893}", "Nv Sound Effect"},
};

inline constexpr std::array<FilterMeritGroup, 4> kFilterMeritTable = {{
    {'A', kMeritDoNotUse, kMeritGroupA, static_cast<int>(std::size(kMeritGroupA))},
    {'B', kMeritDoNotUse, kMeritGroupB, static_cast<int>(std::size(kMeritGroupB))},
    {'C', kMeritBelowNormal, kMeritGroupC, static_cast<int>(std::size(kMeritGroupC))},
    {'D', kMeritBelowNormal, kMeritGroupD, static_cast<int>(std::size(kMeritGroupD))},
}};

}  // namespace sys
