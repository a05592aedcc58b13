/*
 * Checks the language table both through its lookups and through the file it keeps. A lookup of an
 * unknown key stores the caller's default and writes the file, so the tests call GetLanguageText
 * and then read the file with a data set of their own. The remaining tests cover two threads at
 * once, an unreadable file and an unwritable folder; in the last two, lookups must go on working
 * from memory.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <thread>
#include <vector>

#include "uFormsTestFixture.h"
#include "uMemPool.h"

namespace {
const QString kForm = QStringLiteral("TFrmLookupTest");
}

using LanguageTable = TFormsTest;

TEST_F(LanguageTable, GetTextAddsAMissingKeyOnceThenReturnsTheStoredText) {
    TLanguageTable* table = TLanguageTable::GetInstance();
    EXPECT_EQ(table->GetLanguageText(kForm, "SaveOk", "保存成功"), "保存成功");
    EXPECT_EQ(table->GetLanguageText(kForm, "SaveOk", "另一个默认"), "保存成功");
    // Keys are case-sensitive: another key, another row.
    EXPECT_EQ(table->GetLanguageText(kForm, "saveok", "小写"), "小写");

    // Nothing has called Save, so the rows found here were written by the lookups themselves.
    auto file = ReadTableFile();
    EXPECT_EQ(CountRows(*file, kForm, "SaveOk"), 1);
    EXPECT_EQ(CountRows(*file, kForm, "saveok"), 1);
    ASSERT_TRUE(LocateRow(*file, kForm, "SaveOk"));
    EXPECT_EQ(file->FieldByName("ctl_text")->AsString(), "保存成功");
    EXPECT_EQ(file->FieldByName("ctl_left")->AsInteger(), 0);
    EXPECT_TRUE(file->FieldByName("ctl_font")->IsNull());
    EXPECT_TRUE(file->FieldByName("ctl_hint")->IsNull());
    EXPECT_TRUE(IsBinaryPacket(FormsTestTableFile()));

    // A translator's edit reaches the program at its next reading.
    file->Edit();
    file->FieldByName("ctl_text")->SetAsString("Saved");
    file->Post();
    // The file was binary until now and goes back as XML; Reload has to accept either.
    file->SaveToFile(FormsTestTableFile(), dfXML);
    table->Reload();
    EXPECT_EQ(table->GetLanguageText(kForm, "SaveOk", "保存成功"), "Saved");
}

// Each thread asks for 150 keys of its own and, 15 times over, for the same 10 shared ones. The
// file must end with 2 * 150 + 10 = 310 rows, which fails if a row is lost or a shared key is
// added by both threads.
TEST_F(LanguageTable, TwoThreadsLookingUpTextsLeaveAWellFormedFile) {
    constexpr int kKeys = 150;
    auto lookUp = [](int thread) {
        for (int i = 0; i < kKeys; ++i) {
            TLanguageTable::GetInstance()->GetLanguageText(kForm, QStringLiteral("T%1_%2").arg(thread).arg(i),
                                                           QStringLiteral("文本%1").arg(i));
            TLanguageTable::GetInstance()->GetLanguageText(kForm, QStringLiteral("Shared%1").arg(i % 10),
                                                           "共");
        }
    };
    std::thread first(lookUp, 1);
    std::thread second(lookUp, 2);
    first.join();
    second.join();

    auto file = ReadTableFile();
    EXPECT_EQ(file->RecordCount(), 2 * kKeys + 10);
    std::set<QString> keys;
    for (file->First(); !file->Eof(); file->Next()) keys.insert(file->FieldByName("ctl_name")->AsString());
    // The row count alone could hide a duplicate that makes up for a lost key; the set of names
    // rules that out.
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 * kKeys + 10)) << "every key once";
    ASSERT_TRUE(LocateRow(*file, kForm, "T2_149"));
    EXPECT_EQ(file->FieldByName("ctl_text")->AsString(), "文本149");
    // No temporary file is left beside the table.
    EXPECT_EQ(QDir(FormsTestFolder()).entryList({"LanguageData.xml*"}, QDir::Files).size(), 1);
}

TEST_F(LanguageTable, AFileThatCannotBeReadIsLeftAsItIs) {
    // The length is given so that the array holds the 19 bytes without the terminating zero.
    const QByteArray garbage("not a data packet\x01\x02", 19);
    {
        // The inner scope closes the file, so the bytes are on disk before Reload reads it.
        QFile f(FormsTestTableFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    TLanguageTable* table = TLanguageTable::GetInstance();
    table->Reload();
    EXPECT_FALSE(table->CanSave());
    EXPECT_EQ(table->GetLanguageText(kForm, "Key", "默认"), "默认");
    EXPECT_EQ(table->GetLanguageText(kForm, "Key", "另一个"), "默认") << "kept in memory meanwhile";
    QFile f(FormsTestTableFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

// Uses a table object of its own, so the process-wide table keeps its file name. The parent
// folders do not exist and Save must report failure; the second lookup still returns the first
// default, from memory.
TEST_F(LanguageTable, AFolderThatCannotBeWrittenKeepsTheRowsInMemory) {
    QTemporaryDir dir;
    const QString missing = QDir(dir.path()).filePath("no/such/folder/LanguageData.xml");
    TLanguageTable table(missing);
    EXPECT_EQ(table.GetLanguageText(kForm, "Key", "默认"), "默认");
    EXPECT_EQ(table.GetLanguageText(kForm, "Key", "另一个"), "默认");
    EXPECT_FALSE(table.Save());
    EXPECT_FALSE(QFile::exists(missing));
}
