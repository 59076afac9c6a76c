// Fixed-width texts keep their width's limit and never run past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/fixed_text.h"

namespace {

using install::FixedText;

TEST(FixedText, HoldsAtMostWidthMinusOneCharacters) {
  FixedText<6> t;
  EXPECT_TRUE(t.empty());
  // One of the six bytes is kept for the terminator, so at most five characters fit.
  EXPECT_EQ(t.max_size(), 5u);
  EXPECT_TRUE(t.Assign("abcde"));
  EXPECT_EQ(t.str(), "abcde");
  EXPECT_FALSE(t.Assign("abcdef")) << "one too many";
  EXPECT_EQ(t.str(), "abcde") << "a refused assignment changes nothing";
  EXPECT_TRUE(FixedText<6>("abcdef").empty()) << "a text that does not fit is not made";
}

TEST(FixedText, AppendIsAllOrNothing) {
  struct Case {
    const char* start;
    const char* add;
    bool fits;
    const char* result;
  };
  const Case cases[] = {
      {"", "abcde", true, "abcde"},
      {"ab", "cde", true, "abcde"},
      {"ab", "cdef", false, "ab"},
      {"abcde", "", true, "abcde"},
      {"abcde", "x", false, "abcde"},
  };
  for (const Case& c : cases) {
    FixedText<6> t(c.start);
    EXPECT_EQ(t.Append(c.add), c.fits) << c.start << "+" << c.add;
    EXPECT_EQ(t.str(), c.result) << c.start << "+" << c.add;
  }
  FixedText<3> chars;
  EXPECT_TRUE(chars.Append('a'));
  EXPECT_TRUE(chars.Append('b'));
  EXPECT_FALSE(chars.Append('c'));
  EXPECT_FALSE(chars.Append('\0')) << "a terminator is no character";
  EXPECT_EQ(chars.str(), "ab");
}

TEST(FixedText, CutKeepsTheFirstWidthMinusOneBytes) {
  FixedText<4> t;
  // AssignCut keeps the first max_size bytes and returns false when it had to drop any.
  EXPECT_FALSE(t.AssignCut("abcdef"));
  EXPECT_EQ(t.str(), "abc");
  EXPECT_TRUE(t.AssignCut("xy"));
  EXPECT_EQ(t.str(), "xy");
}

TEST(FixedText, TextEndsAtItsFirstZero) {
  FixedText<8> t;
  // The embedded zero ends the text, so size is 2, and Append likewise copies only up to its first
  // zero.
  EXPECT_TRUE(t.Assign(std::string("ab\0cd", 5)));
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.Append(std::string("x\0y", 3)));
  EXPECT_EQ(t.str(), "abx");
}

TEST(FixedText, ForeignWriterThatFillsEveryByteCannotUnterminateIt) {
  FixedText<8> t;
  // capacity() covers the whole width, including the terminator's byte. c_str still ends at a
  // guard byte beyond it, so strlen gives 8.
  std::memset(t.data(), 'Z', t.capacity());  // a writer that ignores the terminator
  EXPECT_EQ(std::strlen(t.c_str()), 8u) << "the guard byte still ends the text";
  // Unsealed, the text holds one byte more than its width allows: appending
  // is refused rather than written over the guard and past the buffer.
  EXPECT_FALSE(t.Append('Y'));
  EXPECT_FALSE(t.Append("YY"));
  EXPECT_FALSE(t.Append(""));
  EXPECT_EQ(std::strlen(t.c_str()), 8u) << "the guard byte is untouched";
  EXPECT_EQ(t.str(), "ZZZZZZZZ");
  // Seal puts a terminator at the last byte of the width, cutting the text back to max_size
  // characters.
  t.Seal();
  EXPECT_EQ(t.str(), "ZZZZZZZ");
  EXPECT_FALSE(t.Append('Z'));
  EXPECT_EQ(t.back(), 'Z');
  t.Clear();
  // On an empty text, back() reads the terminator and returns '\0'.
  EXPECT_EQ(t.back(), '\0');
}

}  // namespace
