// The patient data change record: its audit texts, and what is dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "uCodePage.h"
#include "uDocumentAlterInfo.h"

namespace {

// [2, 3, 9, L, text, 0] with the text in the ANSI code page.
std::vector<unsigned char> AlterRecord(const std::string& utf8Xml) {
    // Converted first, because the length in the record counts the bytes of the ANSI text, which
    // differ in number from the UTF-8 bytes for Chinese characters.
    const std::string ansi = CodePage::Utf8ToAnsi(utf8Xml);
    const auto n = static_cast<std::uint32_t>(ansi.size());
    std::vector<unsigned char> m;
    // Three header bytes, four length bytes and the closing zero make the 8 extra bytes.
    m.reserve(ansi.size() + 8);
    for (unsigned char b : {2, 3, 9}) m.push_back(b);
    // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00. The closing zero is
    // not counted.
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<unsigned char>((n >> (8 * i)) & 0xFF));
    for (char c : ansi) m.push_back(static_cast<unsigned char>(c));
    m.push_back(0);
    return m;
}

// Audit gives the old and new value of each changed item; Summary keeps p_id in full but only
// names the others.
TEST(DocumentAlterInfo, AuditTextsOfTheRecords) {
    struct Case {
        const char* Xml;
        const char* Audit;
        const char* Summary;
    };
    // Without DOCID and PID the text starts directly with the blank before the first item. The
    // last row shows that items come out as name, age, week whatever their order in the XML, and
    // that a missing afterYz leaves the new value empty.
    const Case cases[] = {
        {R"(<AlterInfo><DOCID docId="123"/><PID prePId="5" afterPId="6"/></AlterInfo>)",
         "档案号:123 修改孕妇信息 p_id:5 改为:6", "档案号:123 修改孕妇信息 p_id:5 改为:6"},
        {R"(<AlterInfo><DOCID docId="123"/><PID prePId="5" afterPId="6"/><NAME preName="A" afterName="B"/></AlterInfo>)",
         "档案号:123 修改孕妇信息 p_id:5 改为:6 姓名:A 改为:B",
         "档案号:123 修改孕妇信息 p_id:5 改为:6 修改项:姓名"},
        {R"(<?xml version="1.0" encoding="GB2312"?><AlterInfo><YZ preYz="38" afterYz="39"/></AlterInfo>)",
         " 孕周:38 改为:39", " 修改项:孕周"},
        {R"(<AlterInfo><DOCID docId="9"/><PID prePId="1" afterPId="1"/><YZ preYz="1"/><AGE preAge="王" afterAge="30"/><NAME preName="张三" afterName="李四"/></AlterInfo>)",
         "档案号:9 修改孕妇信息 p_id:1 改为:1 姓名:张三 改为:李四 年龄:王 改为:30 孕周:1 改为:",
         "档案号:9 修改孕妇信息 p_id:1 改为:1 修改项:姓名,年龄,孕周"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Xml);
        const auto m = AlterRecord(c.Xml);
        TDocumentAlterTexts t;
        ASSERT_TRUE(ReadDocumentAlterInfo(m.data(), static_cast<int>(m.size()), t));
        EXPECT_EQ(t.Audit, c.Audit);
        EXPECT_EQ(t.Summary, c.Summary);
    }
}

// The empty text makes a record of exactly 8 bytes, so it passes the length limit and fails for
// having no XML. A document type is refused even when the root element is the right one.
TEST(DocumentAlterInfo, BadRecordsAreDropped) {
    const char* texts[] = {
        "",
        "<AlterInfo><DOCID docId=\"1\"></AlterInfo>",
        "<Other><DOCID docId=\"1\"/></Other>",
        "not xml",
        "<!DOCTYPE AlterInfo [<!ENTITY x \"boom\">]><AlterInfo><DOCID docId=\"&x;\"/></AlterInfo>",
        "<!DOCTYPE AlterInfo SYSTEM \"file:///etc/passwd\"><AlterInfo/>",
        "<AlterInfo><DOCID docId=\"&undefined;\"/></AlterInfo>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto m = AlterRecord(text);
        TDocumentAlterTexts t;
        EXPECT_FALSE(ReadDocumentAlterInfo(m.data(), static_cast<int>(m.size()), t));
    }
    // Below 8 bytes.
    const unsigned char shortRecord[] = {2, 3, 9, 0, 0, 0, 0};
    TDocumentAlterTexts t;
    EXPECT_FALSE(ReadDocumentAlterInfo(shortRecord, 7, t));
}

TEST(DocumentAlterInfo, TheTextEndsAtItsZeroByteOrTheMessage) {
    auto m = AlterRecord(R"(<AlterInfo><DOCID docId="1"/></AlterInfo>)");
    m.insert(m.end(), {'<', 'x', '/', '>'});  // after the zero: not read
    TDocumentAlterTexts t;
    ASSERT_TRUE(ReadDocumentAlterInfo(m.data(), static_cast<int>(m.size()), t));
    EXPECT_EQ(t.Audit, "档案号:1 修改孕妇信息 ");
    // No zero byte: the message's end is the text's end.
    m = AlterRecord(R"(<AlterInfo><DOCID docId="2"/></AlterInfo>)");
    // The length passed in shrinks with the vector, so the text now ends at the last byte. As t is
    // used again, the second read also has to replace the first result.
    m.pop_back();
    ASSERT_TRUE(ReadDocumentAlterInfo(m.data(), static_cast<int>(m.size()), t));
    EXPECT_EQ(t.Audit, "档案号:2 修改孕妇信息 ");
}

}  // namespace
