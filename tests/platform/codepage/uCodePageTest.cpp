/*
 * Checks the conversion between UTF-8 and the ANSI code page, which is GBK at the start. What
 * cannot be converted becomes a question mark and is counted through the last argument, and a byte
 * limit cuts between characters. The code page is shared by the whole process, so the test that
 * changes it has to set GBK back.
 */
#include <gtest/gtest.h>

#include "uCodePage.h"

namespace {

TEST(CodePage, ChineseRoundTripThroughGbk) {
    ASSERT_EQ(CodePage::AnsiCodePage(), "GBK");
    int bad = 0;
    const std::string ansi = CodePage::Utf8ToAnsi("宫缩调零 A1", &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ansi, "\xB9\xAC\xCB\xF5\xB5\xF7\xC1\xE3 A1");
    EXPECT_EQ(CodePage::AnsiToUtf8(ansi, &bad), "宫缩调零 A1");
    EXPECT_EQ(bad, 0);
}

TEST(CodePage, CharactersOutsideTheCodePageAndBrokenBytesBecomeQuestionMarks) {
    struct Case {
        std::string utf8, ansi;
        int replaced;
    } cases[] = {
        {"a\xF0\x9F\x98\x80z", "a?z", 1},  // no GBK character for it
        {"a\xC3z", "a?z", 1},              // broken UTF-8 sequence
        {"\xFF\xFE", "??", 2},             // no UTF-8 at all
        {"", "", 0},
    };
    for (const Case& c : cases) {
        int bad = 0;
        EXPECT_EQ(CodePage::Utf8ToAnsi(c.utf8, &bad), c.ansi) << c.utf8;
        EXPECT_EQ(bad, c.replaced) << c.utf8;
    }
    int bad = 0;
    EXPECT_EQ(CodePage::AnsiToUtf8("x\x81", &bad), "x?") << "a lead byte without its trail";
    EXPECT_EQ(bad, 1);
}

TEST(CodePage, CutToByteLimitAtWholeCharacters) {
    int bad = 0;
    // Each Chinese character takes two bytes in GBK: after "ab" a limit of 3 leaves one byte, too
    // few, and a limit of 4 fits exactly one character.
    EXPECT_EQ(CodePage::Utf8ToAnsi("ab宫缩", 3, &bad), "ab") << "half a character is never kept";
    EXPECT_EQ(CodePage::Utf8ToAnsi("ab宫缩", 4, &bad), "ab\xB9\xAC");
    EXPECT_EQ(CodePage::Utf8ToAnsi("ab宫缩", 100, &bad), "ab\xB9\xAC\xCB\xF5");
    EXPECT_EQ(CodePage::Utf8ToAnsi("宫", 0, &bad), "");
    // Characters cut off by the limit are not counted as replaced.
    EXPECT_EQ(bad, 0);
}

TEST(CodePage, UnknownCodePageIsRefusedAndTheOldOneStays) {
    EXPECT_FALSE(CodePage::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
    EXPECT_FALSE(CodePage::SetAnsiCodePage(""));
    EXPECT_EQ(CodePage::AnsiCodePage(), "GBK");
    ASSERT_TRUE(CodePage::SetAnsiCodePage("GB18030"));
    // In GBK this character becomes a single "?", so a size of 4 shows that the new code page is
    // in use.
    EXPECT_EQ(CodePage::Utf8ToAnsi("\xF0\x9F\x98\x80").size(), 4u) << "GB18030 holds every character";
    ASSERT_TRUE(CodePage::SetAnsiCodePage("GBK"));
}

}  // namespace
