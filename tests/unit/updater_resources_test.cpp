// The compiled resources of the built updater: dialog layouts, the string
// table, the icon and the embedded package, read from the executable itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "formats/dialog_template.h"
#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/string_table.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace formats::pe;

// Window, dialog and control style bits with their Windows values. kWsTabStop and kWsMaximizeBox
// share one bit, and low bits such as kBsDefPushButton and kPbsSmooth overlap. A bit's meaning
// depends on whether it sits on a top-level dialog or on a control of a given class, so each
// constant is used only where its meaning holds.
constexpr std::uint32_t kWsPopup = 0x80000000u, kWsVisible = 0x10000000u, kWsCaption = 0x00C00000u,
                        kWsBorder = 0x00800000u, kWsVScroll = 0x00200000u, kWsSysMenu = 0x00080000u,
                        kWsMinimizeBox = 0x00020000u, kWsMaximizeBox = 0x00010000u,
                        kWsTabStop = 0x00010000u, kDsModalFrame = 0x80, kDsCenter = 0x800,
                        kEsMultiline = 0x4, kEsReadOnly = 0x800, kEsWantReturn = 0x1000,
                        kBsDefPushButton = 0x1, kPbsSmooth = 0x1, kSsTypeMask = 0x1F;

// Fixture that parses the built updater for each test. SetUp either leaves image_ engaged or fails
// the test before its body runs, so every test body can dereference it.
class UpdaterResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty image means the updater could not be read, and the path is printed so the failure
    // shows where it looked.
    ASSERT_FALSE(testsupport::UpdaterImage().empty()) << testsupport::UpdaterImagePath();
    PeError error{};
    image_ = PeImage::Parse(testsupport::UpdaterImage(), &error);
    ASSERT_TRUE(image_) << PeErrorText(error);
  }

  // Looks up the dialog resource with this id and parses it. Misses are reported with EXPECT
  // because an ASSERT cannot be used in a function that returns a value. An empty template is
  // handed back, so the caller's size and field checks fail instead of the test stopping here.
  DialogTemplate Dialog(std::uint16_t id) {
    const ResourceEntry* e = image_->Find(ResourceKey::FromId(kRtDialog), ResourceKey::FromId(id));
    EXPECT_NE(e, nullptr) << "dialog " << id;
    if (!e) return {};
    auto parsed = ParseDialogTemplate(e->data);
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(DialogTemplate{});
  }

  // Optional only so that SetUp can assign the result of Parse; it is engaged in every test body.
  std::optional<PeImage> image_;
};

// One expected control, listed in the same position as the matching item in the dialog template.
struct ControlRow {
  std::uint32_t id;
  const char* cls;  // ordinal class name or window class
  int x, y, cx, cy;
  std::uint32_t required;   // style bits that must be set
  std::uint32_t forbidden;  // style bits that must not be set
  std::u16string text;
};

// Gives a control's class as text. An ordinal is mapped through ControlClassName, giving "?" when
// it has no name for that ordinal, and a string class is converted from UTF-16.
std::string ClassName(const NameOrOrdinal& c) {
  if (c.kind == NameOrOrdinal::Kind::kOrdinal) {
    const char* n = ControlClassName(c.ordinal);
    return n ? n : "?";
  }
  return Utf16ToUtf8(c.text);
}

void ExpectControls(const DialogTemplate& d, const std::vector<ControlRow>& rows) {
  // Items are matched by position, so the rows must follow template order; a count mismatch stops
  // here before any indexing.
  ASSERT_EQ(d.items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DialogItem& item = d.items[i];
    const ControlRow& row = rows[i];
    SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(row.id));
    // Only the low 16 bits are compared, so an id stored in 32 bits, such as 0xFFFFFFFF for an
    // unnamed static, still matches a row's 0xFFFF.
    EXPECT_EQ(item.id & 0xFFFF, row.id & 0xFFFF);
    const std::string cls = ClassName(item.windowClass);
    // Class names are compared without regard to case, so "BUTTON" in a template matches a row's
    // "Button".
    EXPECT_TRUE(EqualsIgnoreCase(std::u16string(cls.begin(), cls.end()),
                                 std::u16string(row.cls, row.cls + std::char_traits<char>::length(row.cls))))
        << cls;
    EXPECT_EQ(item.x, row.x);
    EXPECT_EQ(item.y, row.y);
    EXPECT_EQ(item.cx, row.cx);
    EXPECT_EQ(item.cy, row.cy);
    // Every required bit must be set and every forbidden bit clear; bits in neither mask are left
    // free, so a control may carry extra styles.
    EXPECT_EQ(item.style & row.required, row.required) << std::hex << item.style;
    EXPECT_EQ(item.style & row.forbidden, 0u) << std::hex << item.style;
    EXPECT_EQ(item.title.text, row.text);
  }
}

TEST_F(UpdaterResources, MainDialogLayout) {
  // Sizes and positions here and in the rows are in dialog units, as the template stores them.
  const DialogTemplate d = Dialog(102);
  EXPECT_EQ(d.cx, 323);
  EXPECT_EQ(d.cy, 244);
  const std::uint32_t want = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsCenter;
  EXPECT_EQ(d.style & want, want);
  // On a top-level dialog these bits mean the minimise and maximise boxes, which the main window
  // must not have.
  EXPECT_EQ(d.style & (kWsMinimizeBox | kWsMaximizeBox), 0u);
  ASSERT_TRUE(d.font.has_value());
  EXPECT_EQ(d.font->pointSize, 9);
  EXPECT_EQ(d.font->faceName, u"ＭＳ Ｐゴシック");
  // Start carries the default push-button bit and Close forbids it, so exactly one of the two is
  // the default. For the statics, forbidding all of kSsTypeMask means the type field must be zero,
  // the left-aligned text type. The edit box and the progress bar must not be tab stops.
  ExpectControls(
      d, {
             {1000, "Button", 211, 223, 50, 14, kWsTabStop | kBsDefPushButton, 0, u"開始(&O)"},
             {2, "Button", 266, 223, 50, 14, kWsTabStop, kBsDefPushButton, u"閉じる(&C)"},
             {1004, "Edit", 7, 7, 309, 150,
              kEsMultiline | kEsReadOnly | kEsWantReturn | kWsVScroll | kWsBorder, kWsTabStop, u""},
             {1003, "msctls_progress32", 7, 188, 309, 9, kPbsSmooth | kWsBorder, kWsTabStop, u""},
             {1005, "Static", 7, 167, 309, 8, 0, kWsTabStop | kSsTypeMask, u""},
             {0xFFFF, "Static", 7, 205, 309, 9, 0, kWsTabStop | kSsTypeMask,
              u"アップデートを実行するには、Nv's Varirida を全て終了し、「開始」を押してください。"},
         });
}

TEST_F(UpdaterResources, NoticeDialogLayout) {
  // A popup that is visible from creation, with no caption bar.
  const DialogTemplate d = Dialog(375);
  EXPECT_EQ(d.cx, 187);
  EXPECT_EQ(d.cy, 63);
  EXPECT_EQ(d.style & (kWsPopup | kWsVisible | kDsModalFrame | kDsCenter),
            kWsPopup | kWsVisible | kDsModalFrame | kDsCenter);
  EXPECT_EQ(d.style & kWsCaption, 0u);
  ASSERT_TRUE(d.font.has_value());
  EXPECT_EQ(d.font->faceName, u"ＭＳ Ｐゴシック");
  ExpectControls(d, {{1012, "Static", 18, 12, 149, 37, 0, kWsTabStop | kSsTypeMask, u""}});
}

TEST_F(UpdaterResources, StringTableHoldsEveryMessage) {
  const std::pair<std::uint16_t, std::u16string> expected[] = {
      {102, u"最新のバージョンがインストールされています。再度アップデートを実行しますか？"},
      {103, u"Nv's Varirida 10.32 アップデータ"},
      {104, u"最新のバージョンがインストールされています。バージョンを落とすことは出来ません。"},
      {105, u"アップデート可能なファイルがインストールされていません。"},
      {106, u"アプリケーションが起動中のため、アップデータを実行できません。"},
      {107, u"インストールを完了するには、Windowsを再起動する必要があります。\n\nすぐに再起動しますか？"},
      {108, u"プログラムフォルダへの書き込みに失敗しました。\n管理者権限を持つユーザーでログインしてからアップデータを実行してください。"},
      {109, u"アップデート中       %s"},
      {110, u"Nv's Varirida がインストールされていない環境では、実行できません。"},
      {111, u"Nv's Varirida 10.32 (Update)"},
      {121, u"処理中       %s"},
      {122, u"ハードディスクの空き容量が不足しています。\n処理を続行できません。"},
      {125, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ZIRAZI9.EXE"},
      {137, u"アップデートの準備をしています。しばらくお待ちください。"},
      {145, u"使用中のファイルがあるため、アップデートを実行できません。"},
      {200, u"10.32.000"},
  };
  // Each id must be present and match exactly, including embedded line breaks and %s placeholders.
  for (const auto& [id, text] : expected) {
    auto found = FindString(*image_, id);
    ASSERT_TRUE(found.has_value()) << "string " << id;
    EXPECT_EQ(*found, text) << "string " << id;
  }
  // String 132 is checked only for its fixed prefix and closing brace, so the identifier between
  // them may differ without failing.
  auto uninstall = FindString(*image_, 132);
  ASSERT_TRUE(uninstall.has_value());
  const std::u16string prefix = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{";
  EXPECT_EQ(uninstall->substr(0, prefix.size()), prefix);
  EXPECT_EQ(uninstall->back(), u'}');
}

// Every file of the package folder the build embedded (all but the build's
// own package.rc and package.stamp) is a FILES resource with the same bytes,
// and the executable carries no other.
TEST_F(UpdaterResources, IconAndPackageResources) {
  // Group icon 128 must exist; its contents are not checked.
  EXPECT_NE(image_->Find(ResourceKey::FromId(kRtGroupIcon), ResourceKey::FromId(128)), nullptr);
  const ResourceKey files = ResourceKey::FromName(u"FILES");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::PackageDir())) {
    const std::string name = entry.path().filename().string();
    // The build's own package.rc and package.stamp, and any dot-file, are not package contents and
    // stay out of names.
    if (name != "package.rc" && name != "package.stamp" && !name.starts_with(".")) names.push_back(name);
  }
  // The folder must hold at least these four files, so an empty or wrong folder cannot pass the
  // loops below with nothing to check.
  for (const char* required : {"UPLIST.INI", "MSG.TXT", "0000.BIN", "0001.BIN"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
  }
  for (const std::string& name : names) {
    // Each host file name becomes a resource name by widening its bytes one by one to UTF-16.
    const ResourceEntry* e = image_->Find(files, ResourceKey::FromName(std::u16string(name.begin(), name.end())));
    ASSERT_NE(e, nullptr) << name;
    std::string host = testsupport::PackageDir() + "/" + name;
    auto bytes = testsupport::ReadHostFile(host);
    // The resource must equal the host file byte for byte.
    EXPECT_TRUE(std::vector<std::uint8_t>(e->data.begin(), e->data.end()) == bytes) << host;
  }
  // Counting every FILES resource, not just the matched ones, catches anything the folder lacks:
  // one extra resource makes carried exceed names.size() by one.
  const auto carried = std::count_if(image_->resources().begin(), image_->resources().end(),
                                     [&](const ResourceEntry& r) { return r.type.Matches(files); });
  EXPECT_EQ(static_cast<size_t>(carried), names.size());
}

}  // namespace
