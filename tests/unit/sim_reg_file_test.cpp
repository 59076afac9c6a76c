/*
 * Tests the .reg text reader and writer of the simulated registry. ImportRegFile parses a whole
 * file into a Registry. It either applies all of it or, on any error, leaves the Registry as it
 * was and reports "line N: ..." text. ExportRegFile and ExportRegFileWithUtf8Mark turn a Registry,
 * or one subtree of it, back into text. Value lines are checked one at a time against their
 * expected name, type and raw bytes. Whole files in several encodings and line ends must yield the
 * same registry. Exports are checked by reading their output back and comparing whole registries
 * for equality.
 */
#include "platform/sim/reg_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/utf8.h"

namespace platform::sim {
namespace {

// Takes an explicit size, so zero bytes inside the data are kept; a string built from the pointer
// alone would end at the first zero.
std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

// "日本語表" in code page 932; 表 is 0x95 0x5C, a second byte that looks like a backslash.
const std::string kJapanese = "\x93\xFA\x96\x7B\x8C\xEA\x95\x5C";
// The same text in UTF-8.
const std::string kJapaneseUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE8\xA1\xA8";

// Writes the mark FF FE, then each UTF-16 unit low byte first, so 'R' becomes 52 00.
std::string Utf16LeFile(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t u : formats::Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// One row of ValueLines: the value line, plus the name, type and raw bytes that the single
// imported value must have.
struct ValueCase {
  const char* what;
  std::string line;  // a value line under [HKEY_CURRENT_USER\T] in a REGEDIT4 file
  std::string name;
  uint32_t type;
  std::string data;
};

TEST(RegFileImportTest, ValueLines) {
  // Covers several rules. Escapes, blanks and comments around the parts. dword digits stored
  // little-endian, so 0000abcd gives CD AB 00 00. hex bytes with one digit or a trailing comma.
  // Type numbers read as hex up to ffffffff. hex(2) and hex(1) bytes kept unchanged in a REGEDIT4
  // file. hex data continued over lines with a backslash, where a comment line inside the
  // continuation is skipped.
  const ValueCase cases[] = {
      {"string with escapes", R"("s"="x\\y\"z")", "s", kRegSz, Bytes("x\\y\"z\0", 6)},
      {"default value", R"(@="def")", "", kRegSz, Bytes("def\0", 4)},
      {"empty string", R"("j"="")", "j", kRegSz, Bytes("\0", 1)},
      {"line break escapes", R"("n"="a\nb\rc")", "n", kRegSz, Bytes("a\nb\rc\0", 6)},
      {"escaped quote in the name", R"("n\"q"="1")", "n\"q", kRegSz, Bytes("1\0", 2)},
      {"blanks around =", "\"a\" = \"x\"", "a", kRegSz, Bytes("x\0", 2)},
      {"leading blanks and a comment", "  \t\"a\"=\"x\" ;note", "a", kRegSz, Bytes("x\0", 2)},
      {"Japanese string", "\"jp\"=\"" + kJapanese + "\"", "jp", kRegSz, kJapanese + '\0'},
      {"Japanese name", "\"" + kJapanese + "\"=\"1\"", kJapanese, kRegSz, Bytes("1\0", 2)},
      {"dword", R"("d"=dword:0000abcd)", "d", kRegDword, Bytes("\xCD\xAB\0\0", 4)},
      {"dword with fewer digits", R"("d"=dword:ABCD)", "d", kRegDword, Bytes("\xCD\xAB\0\0", 4)},
      {"dword after a blank, then a comment", R"("d"=dword: 00000001;c)", "d", kRegDword, Bytes("\1\0\0\0", 4)},
      {"binary", R"("h"=hex:01,02,ff)", "h", kRegBinary, "\x01\x02\xFF"},
      {"one-digit bytes and a trailing comma", R"("h"=hex:1,2,)", "h", kRegBinary, "\x01\x02"},
      {"blanks around bytes", R"("h"=hex: 01 , 02 ; c)", "h", kRegBinary, "\x01\x02"},
      {"empty binary", R"("h"=hex:)", "h", kRegBinary, ""},
      {"expand string is ANSI in REGEDIT4", R"("e"=hex(2):25,41,25,00)", "e", kRegExpandSz, Bytes("%A%\0", 4)},
      {"multi string", R"("m"=hex(7):61,00,62,63,00,00)", "m", kRegMultiSz, Bytes("a\0bc\0\0", 6)},
      {"hex(1) without terminator is kept", R"("o"=hex(1):61,62,63)", "o", kRegSz, "abc"},
      {"qword", R"("q"=hex(b):01,00,00,00,00,00,00,80)", "q", kRegQword, Bytes("\1\0\0\0\0\0\0\x80", 8)},
      {"type digits in capitals", R"("q"=hex(B):01)", "q", kRegQword, "\x01"},
      {"REG_NONE", R"("n"=hex(0):)", "n", kRegNone, ""},
      {"unknown type", R"("r"=hex(63):78,79)", "r", 0x63, "xy"},
      {"largest type", R"("t"=hex(ffffffff):01)", "t", 0xFFFFFFFF, "\x01"},
      {"continued hex", "\"c\"=hex:01,\\\r\n  02,\\\r\n\t03", "c", kRegBinary, "\x01\x02\x03"},
      {"comment inside continued hex", "\"c\"=hex:01,02,\\\r\n; note\r\n  03", "c", kRegBinary, "\x01\x02\x03"},
  };
  for (const auto& c : cases) {
    Registry reg;
    std::string error;
    // Each case is one file: the header, a blank line, the section, then the value line.
    const std::string file = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n" + c.line + "\r\n";
    // ASSERT leaves the loop at the first case that fails to import, naming it and its error.
    ASSERT_TRUE(ImportRegFile(file, reg, &error)) << c.what << ": " << error;
    const RegKey* key = reg.FindKey(RootKey::kCurrentUser, "T");
    ASSERT_NE(key, nullptr) << c.what;
    // Exactly one value, so no line was read as two values or dropped.
    ASSERT_EQ(key->values().size(), 1u) << c.what;
    const RegValue& v = key->values()[0];
    EXPECT_EQ(v.name, c.name) << c.what;
    EXPECT_EQ(v.type, c.type) << c.what;
    EXPECT_EQ(v.data, c.data) << c.what;
  }
}

// The registry every file in EncodingsGiveTheSameRegistry describes.
Registry JapaneseRegistry() {
  Registry reg;
  RegKey* key = reg.CreateKey(RootKey::kLocalMachine, "Software\\" + kJapanese);
  // Both values keep their terminating zero, matching the quoted string and the hex(2) data that
  // ends in a zero.
  key->SetValue("jp", kRegSz, kJapanese + '\0');
  key->SetValue("exp", kRegExpandSz, "%" + kJapanese + "%" + '\0');
  return reg;
}

TEST(RegFileImportTest, EncodingsGiveTheSameRegistry) {
  // hex(2) data: "%日本語表%" with its zero, as ANSI and as UTF-16LE.
  const std::string hexAnsi = "25,93,fa,96,7b,8c,ea,95,5c,25,00";
  const std::string hexUtf16 = "25,00,e5,65,2c,67,9e,8a,68,88,25,00,00,00";
  // Builds one section and two values from the given text, hex list and line end; each case adds
  // its own header.
  const auto body = [](const std::string& text, const std::string& hex, const char* eol) {
    return std::string("[HKEY_LOCAL_MACHINE\\Software\\") + text + "]" + eol + "\"jp\"=\"" + text + "\"" + eol +
           "\"exp\"=hex(2):" + hex + eol;
  };
  // The file's encoding (ANSI, UTF-8 with or without a mark, or UTF-16LE) decides how quoted text
  // is read, and all of it ends up as the same ANSI bytes. The header alone decides whether hex(2)
  // bytes are ANSI (REGEDIT4) or UTF-16 (version 5), as the last two cases show by crossing header
  // and encoding.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"ANSI REGEDIT4, CRLF", "REGEDIT4\r\n\r\n" + body(kJapanese, hexAnsi, "\r\n")},
      {"ANSI REGEDIT4, LF", "REGEDIT4\n" + body(kJapanese, hexAnsi, "\n")},
      {"ANSI REGEDIT4, CR", "REGEDIT4\r" + body(kJapanese, hexAnsi, "\r")},
      {"UTF-8 with BOM", "\xEF\xBB\xBFREGEDIT4\r\n" + body(kJapaneseUtf8, hexAnsi, "\r\n")},
      {"UTF-8 without BOM", "REGEDIT4\r\n" + body(kJapaneseUtf8, hexAnsi, "\r\n")},
      {"UTF-16LE version 5", Utf16LeFile("Windows Registry Editor Version 5.00\r\n\r\n" +
                                         body(kJapaneseUtf8, hexUtf16, "\r\n"))},
      {"UTF-8 version 5: hex strings are UTF-16 by the header",
       "Windows Registry Editor Version 5.00\r\n" + body(kJapaneseUtf8, hexUtf16, "\r\n")},
      {"UTF-16LE REGEDIT4: hex strings are ANSI by the header",
       Utf16LeFile("REGEDIT4\r\n" + body(kJapaneseUtf8, hexAnsi, "\r\n"))},
  };
  for (const auto& c : cases) {
    Registry reg;
    std::string error;
    ASSERT_TRUE(ImportRegFile(c.file, reg, &error)) << c.what << ": " << error;
    // Compares whole registries, so a stray key or value would fail too.
    EXPECT_EQ(reg, JapaneseRegistry()) << c.what;
  }
}

TEST(RegFileImportTest, Version5HexStringsBecomeAnsi) {
  Registry reg;
  std::string error;
  const std::string file =
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\T]\r\n"
      "\"odd\"=hex(1):61,00,62\r\n"              // half a UTF-16 unit at the end is dropped
      "\"wave\"=hex(1):1c,30,5e,ff,00,00\r\n"    // WAVE DASH has no ANSI form, FULLWIDTH TILDE does
      "\"multi\"=hex(7):61,00,00,00,00,00\r\n"
      "\"link\"=hex(6):61,00,62,00\r\n";         // not a string type: raw
  ASSERT_TRUE(ImportRegFile(file, reg, &error)) << error;
  const RegKey* key = reg.FindKey(RootKey::kCurrentUser, "T");
  ASSERT_NE(key, nullptr);
  // The bytes 61,00 make one UTF-16 unit and become 'a'. The lone 62 is dropped, and no terminator
  // is added since none was given.
  EXPECT_EQ(key->FindValue("odd")->data, "a");
  // The unit with no ANSI form becomes '?', the other becomes its ANSI bytes, and the zero unit
  // becomes a single zero.
  EXPECT_EQ(key->FindValue("wave")->data, Bytes("?\x81\x60\0", 4));
  // Six bytes are three UTF-16 units, 'a' and two zeros, giving three ANSI bytes.
  EXPECT_EQ(key->FindValue("multi")->data, Bytes("a\0\0", 3));
  // hex(6) data is kept byte for byte, zeros included.
  EXPECT_EQ(key->FindValue("link")->data, Bytes("a\0b\0", 4));
}

TEST(RegFileImportTest, SectionsCreateKeysAsRegCreateKeyEx) {
  Registry reg;
  std::string error;
  const std::string file =
      "REGEDIT4\r\n"
      "[hkey_current_user\\A\\\\B\\]\r\n"      // any case, doubled and trailing backslashes
      "  [HKEY_CURRENT_USER\\Trailing space ]\r\n"
      "[HKEY_CURRENT_USER\\br]acket]\r\n"      // the name runs to the last ']'
      "[HKEY_CURRENT_USER]\r\n"
      "\"onRoot\"=\"1\"\r\n";
  ASSERT_TRUE(ImportRegFile(file, reg, &error)) << error;
  // Doubled backslashes collapse and a trailing one is dropped, giving A\B.
  EXPECT_NE(reg.FindKey(RootKey::kCurrentUser, "A\\B"), nullptr);
  // Blanks before '[' are skipped, but a blank inside the brackets stays part of the name.
  ASSERT_NE(reg.FindKey(RootKey::kCurrentUser, "Trailing space "), nullptr);
  EXPECT_EQ(reg.FindKey(RootKey::kCurrentUser, "Trailing space"), nullptr);
  EXPECT_NE(reg.FindKey(RootKey::kCurrentUser, "br]acket"), nullptr);
  // A section naming only the root puts its values on the root key itself.
  EXPECT_NE(reg.Root(RootKey::kCurrentUser).FindValue("onRoot"), nullptr);
}

TEST(RegFileImportTest, DeletionsAndMerging) {
  Registry reg;
  // K holds a subkey L, so deleting K must take L with it.
  reg.CreateKey(RootKey::kCurrentUser, "T\\K\\L")->SetValue("x", kRegSz, Bytes("1\0", 2));
  RegKey* t = reg.CreateKey(RootKey::kCurrentUser, "T");
  t->SetValue("", kRegSz, Bytes("d\0", 2));
  t->SetValue("del", kRegSz, Bytes("x\0", 2));
  t->SetValue("keep", kRegSz, Bytes("k\0", 2));
  std::string error;
  const std::string file =
      "REGEDIT4\r\n"
      "[HKEY_CURRENT_USER\\T]\r\n"
      "@=-\r\n"
      "\"del\" = -\r\n"
      "\"never there\"=-\r\n"
      "\"new\"=\"n\"\r\n"
      "[-HKEY_CURRENT_USER\\T\\K]\r\n"
      "[-HKEY_CURRENT_USER\\T\\Never]\r\n";
  ASSERT_TRUE(ImportRegFile(file, reg, &error)) << error;
  Registry expected;
  RegKey* e = expected.CreateKey(RootKey::kCurrentUser, "T");
  e->SetValue("keep", kRegSz, Bytes("k\0", 2));
  e->SetValue("new", kRegSz, Bytes("n\0", 2));
  // After the import, T holds only keep and new. @=- removed the default, "del" = - works with
  // blanks around =, and deleting a value or key that never existed is no error.
  EXPECT_EQ(reg, expected);
}

// line is the 1-based line number the error must name; phrase is a piece of text the error must
// contain.
struct ErrorCase {
  const char* what;
  std::string file;
  int line;
  const char* phrase;
};

TEST(RegFileImportTest, MalformedFilesAreRefusedWhole) {
  // Every file starts with a good section and value, so a partial import
  // would show.
  const std::string good = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Good]\r\n\"v\"=\"1\"\r\n";
  const ErrorCase cases[] = {
      {"empty file", "", 1, "not a registry file"},
      {"no header", "[HKEY_CURRENT_USER\\T]\r\n", 1, "not a registry file"},
      {"blank line before the header", "\r\nREGEDIT4\r\n", 1, "not a registry file"},
      {"blanks after the header", "REGEDIT4  \r\n", 1, "not a registry file"},
      {"header in lower case", "regedit4\r\n", 1, "not a registry file"},
      {"short root name", good + "[HKLM\\T]\r\n", 4, "unknown root key \"HKLM\""},
      {"unknown root", good + "[HKEY_NOWHERE\\T]\r\n", 4, "unknown root key"},
      {"doubled backslash after the root", good + "[HKEY_CURRENT_USER\\\\T]\r\n", 4, "empty key name after the root"},
      {"no closing bracket", good + "[HKEY_CURRENT_USER\\T\r\n", 4, "missing ']'"},
      {"text after the bracket", good + "[HKEY_CURRENT_USER\\T] x\r\n", 4, "after ']'"},
      {"empty section", good + "[]\r\n", 4, "empty key name"},
      {"deleting a root", good + "[-HKEY_CURRENT_USER]\r\n", 4, "root key cannot be deleted"},
      {"value before any section", "REGEDIT4\r\n\"v\"=\"1\"\r\n", 2, "before the first [key] section"},
      {"value after a deletion", good + "[-HKEY_CURRENT_USER\\X]\r\n\"v\"=\"1\"\r\n", 5, "after a key deletion"},
      {"unquoted name", good + "v=\"1\"\r\n", 4, "quoted value name"},
      {"no '='", good + "\"a\" \"b\"\r\n", 4, "expected '='"},
      {"nothing after '='", good + "\"a\"=\r\n", 4, "unrecognised value data"},
      {"text after a string", good + "\"a\"=\"x\"junk\r\n", 4, "after the closing"},
      {"two strings", good + "\"a\"=\"x\" \"y\"\r\n", 4, "after the closing"},
      {"unterminated string", good + "\"a\"=\"x\r\n", 4, "closing '\"'"},
      {"string across lines", good + "\"a\"=\"multi\r\nline\"\r\n", 4, "closing '\"'"},
      {"unterminated name", good + "\"a=\"x\"\r\n", 4, "expected '='"},
      {"tab escape", good + "\"a\"=\"a\\tb\"\r\n", 4, "unknown escape sequence \"\\t\""},
      {"zero escape", good + "\"a\"=\"a\\0b\"\r\n", 4, "unknown escape sequence"},
      {"DWORD in capitals", good + "\"a\"=DWORD:00000001\r\n", 4, "unrecognised value data"},
      {"nine dword digits", good + "\"a\"=dword:123456789\r\n", 4, "one to eight hex digits"},
      {"no dword digits", good + "\"a\"=dword:\r\n", 4, "one to eight hex digits"},
      {"negative dword", good + "\"a\"=dword:-1\r\n", 4, "one to eight hex digits"},
      {"0x dword", good + "\"a\"=dword:0x10\r\n", 4, "after the dword value"},
      {"HEX in capitals", good + "\"a\"=HEX:01\r\n", 4, "unrecognised value data"},
      {"three-digit byte", good + "\"a\"=hex:010203\r\n", 4, "more than two digits"},
      {"bad byte", good + "\"a\"=hex:01,zz\r\n", 4, "bad hex byte"},
      {"missing comma", good + "\"a\"=hex:01 02\r\n", 4, "expected ','"},
      {"leading comma", good + "\"a\"=hex:,01\r\n", 4, "bad hex byte"},
      {"0x type", good + "\"a\"=hex(0x2):61\r\n", 4, "type number"},
      {"negative type", good + "\"a\"=hex(-1):01\r\n", 4, "type number"},
      {"type too large", good + "\"a\"=hex(100000000):01\r\n", 4, "type number"},
      {"unclosed type", good + "\"a\"=hex(2:61\r\n", 4, "type number"},
      {"blank before ':'", good + "\"a\"=hex :01\r\n", 4, "expected ':'"},
      {"continuation without a comma", good + "\"a\"=hex:01,02\\\r\n  ,03\r\n", 4, "after a comma"},
      {"text after the continuation", good + "\"a\"=hex:01,\\ x\r\n  02\r\n", 4, "after the line-continuation"},
      {"blank line in a continuation", good + "\"a\"=hex:01,\\\r\n\r\n  02\r\n", 5, "blank line"},
      {"continuation at the end", good + "\"a\"=hex:01,\\\r\n", 4, "past the end of the file"},
      {"text after '-'", good + "\"a\"=-5\r\n", 4, "after '-'"},
      {"invalid UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF" + good + "\"a\"=\"\xFF\"\r\n", 4, "not valid UTF-8"},
      {"odd UTF-16 file", Utf16LeFile("REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n") + "x", 2, "middle of a UTF-16"},
      {"UTF-16 big-endian", "\xFE\xFF", 1, "big-endian"},
  };
  for (const auto& c : cases) {
    Registry reg;
    // The registry starts with a value of its own, so the check below shows that a failed import
    // leaves it exactly as before, even when the file's first section and value were good.
    reg.CreateKey(RootKey::kLocalMachine, "Before")->SetValue("x", kRegDword, Bytes("\1\0\0\0", 4));
    const Registry before = reg;
    std::string error;
    EXPECT_FALSE(ImportRegFile(c.file, reg, &error)) << c.what;
    const std::string prefix = "line " + std::to_string(c.line) + ": ";
    // Each error starts with "line N: ", with N as given in the case.
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << c.what << ": " << error;
    EXPECT_NE(error.find(c.phrase), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(reg, before) << c.what;
  }
}

TEST(RegFileImportTest, ErrorTextIsOptional) {
  Registry reg;
  // The error pointer may be left out. A file holding only the header imports nothing and
  // succeeds.
  EXPECT_FALSE(ImportRegFile("nonsense", reg));
  EXPECT_TRUE(ImportRegFile("REGEDIT4\r\n", reg));
}

// A registry holding the values that are hard to write down.
Registry TrickyRegistry() {
  Registry reg;
  RegKey* t = reg.CreateKey(RootKey::kCurrentUser, "Software\\T");
  t->SetValue("", kRegSz, Bytes("default\0", 8));
  t->SetValue("empty", kRegSz, Bytes("\0", 1));
  // Zero-length data, unlike the single zero above, so the writer must tell the two apart.
  t->SetValue("zero length", kRegSz, "");
  t->SetValue("jp", kRegSz, kJapanese + '\0');
  t->SetValue("quotes", kRegSz, Bytes("C:\\Program Files\\\"x\"\\\0", 22));
  // Data without a terminator; such a value is written as hex(1), as WritesRegeditText shows.
  t->SetValue("no terminator", kRegSz, "abc");
  // Data with a zero inside as well as at the end.
  t->SetValue("embedded zero", kRegSz, Bytes("a\0b\0", 4));
  t->SetValue("two terminators", kRegSz, Bytes("a\0\0", 3));
  t->SetValue("crlf", kRegSz, Bytes("one\r\ntwo\0", 9));
  t->SetValue("not text", kRegSz, Bytes("ab\x81\0", 4));  // lone lead byte
  t->SetValue("duplicate code", kRegSz, Bytes("\xED\x40\0", 3));  // would read back as 0xFA5C
  t->SetValue("expand", kRegExpandSz, "%SystemRoot%\\" + kJapanese + '\0');
  t->SetValue("multi", kRegMultiSz, "a" + std::string(1, '\0') + kJapanese + std::string(2, '\0'));
  // The multi-string lacks its final zeros.
  t->SetValue("multi unterminated", kRegMultiSz, Bytes("a\0b", 3));
  t->SetValue("dword", kRegDword, Bytes("\xCD\xAB\0\0", 4));
  // Three bytes cannot be written in the dword form, which always reads back as four.
  t->SetValue("dword3", kRegDword, Bytes("\1\0\0", 3));
  std::string binary;
  // Bytes 0 to 299, each cast to char, so the values wrap after 255 and the data runs over several
  // wrapped lines.
  for (int i = 0; i < 300; ++i) binary.push_back(static_cast<char>(i));
  t->SetValue("binary", kRegBinary, binary);
  // A 150-character name lengthens the first line of its hex data.
  t->SetValue(std::string(150, 'n'), kRegBinary, binary.substr(0, 40));
  t->SetValue("qword", kRegQword, Bytes("\1\2\3\4\5\6\7\x80", 8));
  t->SetValue("none", kRegNone, "");
  // Types with no name of their own: 99 here, and the largest, 0xFFFFFFFF, below.
  t->SetValue("t99", 99, "xyz");
  t->SetValue("tmax", 0xFFFFFFFF, "\x01");
  // A value name with quotes, backslashes and a line break. Export refuses a key name with a line
  // break, as RefusesNamesThatCannotBeWritten shows, but this value name must round-trip.
  t->SetValue("name \"with\" \\quotes\\ and\r\nbreak", kRegSz, Bytes("v\0", 2));
  t->SetValue(kJapanese, kRegSz, kJapanese + '\0');
  reg.CreateKey(RootKey::kCurrentUser, "Software\\T\\" + kJapanese + "\\sub");
  // Key names ending in a blank or holding ']' exercise the section rules that
  // SectionsCreateKeysAsRegCreateKeyEx checks.
  reg.CreateKey(RootKey::kCurrentUser, "Software\\T\\with space ");
  reg.CreateKey(RootKey::kCurrentUser, "Software\\T\\br]acket");
  // A key with no values or subkeys must still appear.
  reg.CreateKey(RootKey::kCurrentUser, "Software\\T\\Empty");
  // A value on a root key itself, and a key under a second root.
  reg.Root(RootKey::kLocalMachine).SetValue("on root", kRegDword, Bytes("\1\0\0\0", 4));
  reg.CreateKey(RootKey::kUsers, ".DEFAULT\\x");
  return reg;
}

TEST(RegFileExportTest, ExportThenImportGivesAnEqualRegistry) {
  const Registry original = TrickyRegistry();
  std::string error;
  const std::optional<std::string> text = ExportRegFile(original, &error);
  ASSERT_TRUE(text) << error;
  Registry back;
  ASSERT_TRUE(ImportRegFile(*text, back, &error)) << error;
  // Compares whole registries, so every value's name, type and bytes must survive the trip.
  EXPECT_EQ(back, original);

  const Registry empty;
  const std::optional<std::string> emptyText = ExportRegFile(empty);
  ASSERT_TRUE(emptyText);
  // An empty registry exports as the header and one blank line.
  EXPECT_EQ(*emptyText, "REGEDIT4\r\n\r\n");
}

TEST(RegFileExportTest, TheUtf8FormWithItsMarkReadsBackWhateverTheBytes) {
  // "ﾃｨ" is C3 A8 in code page 932, which is also the UTF-8 of "è": a file
  // of only such text would pass for UTF-8 without a mark.
  const std::string halfWidth = "\xC3\xA8";
  Registry onlyHalfWidth;
  onlyHalfWidth.CreateKey(RootKey::kCurrentUser, "Software\\" + halfWidth)->SetValue(halfWidth, kRegSz, halfWidth + '\0');
  // Each registry must read back equal through the marked UTF-8 form: the tricky one, and one that
  // would also pass as UTF-8 without the mark.
  for (const Registry& original : {TrickyRegistry(), onlyHalfWidth}) {
    std::string error;
    const std::optional<std::string> text = ExportRegFileWithUtf8Mark(original, &error);
    ASSERT_TRUE(text) << error;
    // Three mark bytes, then the eight of REGEDIT4.
    EXPECT_EQ(text->substr(0, 11), "\xEF\xBB\xBFREGEDIT4");
    Registry back;
    ASSERT_TRUE(ImportRegFile(*text, back, &error)) << error;
    EXPECT_EQ(back, original);
  }
  // "ﾃｨ" is written as its UTF-8 form, EF BE 83 EF BD A8.
  EXPECT_NE(ExportRegFileWithUtf8Mark(onlyHalfWidth)->find("\"\xEF\xBE\x83\xEF\xBD\xA8\"=\"\xEF\xBE\x83\xEF\xBD\xA8\""),
            std::string::npos);
}

TEST(RegFileExportTest, SubtreeExportReadsBackAsThatSubtree) {
  const Registry original = TrickyRegistry();
  std::string error;
  // The subtree path is matched without regard to case.
  const std::optional<std::string> text = ExportRegFile(original, RootKey::kCurrentUser, "software\\t", &error);
  ASSERT_TRUE(text) << error;
  EXPECT_NE(text->find("[HKEY_CURRENT_USER\\Software\\T]\r\n"), std::string::npos);  // stored spelling
  Registry back;
  ASSERT_TRUE(ImportRegFile(*text, back, &error)) << error;
  Registry expected;
  *expected.CreateKey(RootKey::kCurrentUser, "Software\\T") = *original.FindKey(RootKey::kCurrentUser, "Software\\T");
  // What reads back is that key, with its values and subkeys, under a fresh Software key, and
  // nothing else of the original.
  EXPECT_EQ(back, expected);

  // A missing subtree gives no text and an error that names the path.
  EXPECT_FALSE(ExportRegFile(original, RootKey::kCurrentUser, "Software\\Missing", &error));
  EXPECT_NE(error.find("Missing"), std::string::npos);
}

TEST(RegFileExportTest, WritesRegeditText) {
  Registry reg;
  RegKey* k = reg.CreateKey(RootKey::kLocalMachine, "Software\\Nv");
  k->SetValue("", kRegSz, Bytes("C:\\Nv\0", 6));
  k->SetValue("Name", kRegSz, kJapanese + '\0');
  k->SetValue("Count", kRegDword, Bytes("\x2A\0\0\0", 4));
  k->SetValue("Path", kRegExpandSz, Bytes("%A%\0", 4));
  k->SetValue("Raw", kRegSz, "ab");
  reg.CreateKey(RootKey::kLocalMachine, "Software\\Nv\\Empty");
  const std::optional<std::string> text = ExportRegFile(reg);
  ASSERT_TRUE(text);
  // Every ancestor below the root gets a section of its own, even Software with no values, and
  // each key ends with a blank line. The default value is written as @ and backslashes in strings
  // are doubled. A dword is written as eight lowercase hex digits, REG_EXPAND_SZ as hex(2), and
  // REG_SZ data lacking its zero as hex(1).
  EXPECT_EQ(*text,
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Nv]\r\n"
            "@=\"C:\\\\Nv\"\r\n"
            "\"Name\"=\"" + kJapanese + "\"\r\n"  // the 0x5C second byte is not escaped
            "\"Count\"=dword:0000002a\r\n"
            "\"Path\"=hex(2):25,41,25,00\r\n"
            "\"Raw\"=hex(1):61,62\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Nv\\Empty]\r\n"
            "\r\n");
}

TEST(RegFileExportTest, LongHexDataWrapsLikeRegedit) {
  Registry reg;
  reg.CreateKey(RootKey::kCurrentUser, "T")->SetValue("binary", kRegBinary, std::string(100, '\x5A'));
  const std::optional<std::string> text = ExportRegFile(reg);
  ASSERT_TRUE(text);
  // Same break points as Wine's own regedit export of this value.
  const std::string first = "\"binary\"=hex:" + [] {
    std::string s;
    for (int i = 0; i < 22; ++i) s += "5a,";
    return s;
  }() + "\\\r\n";
  EXPECT_NE(text->find(first), std::string::npos);
  std::size_t start = 0;
  int lines = 0;
  // Measures each line without its CRLF. The text ends in CRLF, so start lands exactly on the
  // size.
  while (start < text->size()) {
    const std::size_t end = text->find("\r\n", start);
    // No line may be longer than 80 characters.
    EXPECT_LE(end - start, 80u);
    start = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 9);  // header, blank, section, 5 data lines, blank
}

TEST(RegFileExportTest, RefusesNamesThatCannotBeWritten) {
  const struct {
    const char* what;
    const char* keyName;
    const char* valueName;
  } cases[] = {
      {"key name with a line break", "a\nb", nullptr},
      {"key name that is not text", "a\x81", nullptr},
      {"value name that is not text", "Ok", "v\x81"},
  };
  for (const auto& c : cases) {
    Registry reg;
    // The registry itself takes these names; only the export refuses them.
    RegKey* key = reg.CreateKey(RootKey::kCurrentUser, std::string("T\\") + c.keyName);
    ASSERT_NE(key, nullptr) << c.what;
    if (c.valueName) key->SetValue(c.valueName, kRegSz, Bytes("1\0", 2));
    std::string error;
    EXPECT_FALSE(ExportRegFile(reg, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // The subtree export of T refuses too, since the name that cannot be written lies at or below
    // T.
    EXPECT_FALSE(ExportRegFile(reg, RootKey::kCurrentUser, "T", &error)) << c.what;
  }
}

}  // namespace
}  // namespace platform::sim
