// The exit list of unfiled records over the main window's list, offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <memory>
#include <vector>

#include "uArchiveForms.h"
#include "uBedDocument.h"
#include "uClientFormRegistry.h"
#include "uClientFormViews.h"
#include "uClientTestSupport.h"
#include "uExitFindNoDoc.h"
#include "uMemPool.h"

namespace {

// The main window's side: the list as the exit check left it, and the records opened.
class TUnfiledOwner : public QWidget, public IUnfiledRecords {
public:
    const std::vector<TBedDocument*>& UnfiledDocuments() const override { return Entries; }
    void OpenDocInfo(TBedDocument* document) override {
        Opened.push_back(document);
        // Filing it in the editor: the record gets its patient.
        document->SetPId(QStringLiteral("1006"));
    }
    std::vector<TBedDocument*> Entries;
    std::vector<TBedDocument*> Opened;
};

class ExitFindNoDoc : public ::testing::Test {
protected:
    TBedDocument* Record(const QString& docId) {
        m_Docs.push_back(std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool));
        m_Docs.back()->SetDocId(docId);
        m_Docs.back()->SetPId(QStringLiteral("1000"));
        return m_Docs.back().get();
    }
    static QStringList Lines(const TFrmExitFindNoDoc& list) {
        QStringList lines;
        for (int i = 0; i < list.ListBoxNoDoc->count(); ++i) lines << list.ListBoxNoDoc->item(i)->text();
        return lines;
    }
    TMemPool m_Pool;
    std::vector<std::unique_ptr<TBedDocument>> m_Docs;
    TUnfiledOwner m_Owner;
};

TEST_F(ExitFindNoDoc, ListsTheEntriesInOrderAndOpensTheChosenOne) {
    // Two windows: the first with its CTG and analgesia records, the second with a CTG record.
    m_Owner.Entries = {Record("2026030601"), Record("2026030602"), Record("2026030603")};
    m_Owner.Entries.resize(402, nullptr);  // the rest of the list stays empty
    RegisterArchiveForms();
    std::unique_ptr<QWidget> made(TClientFormRegistry::Create(QStringLiteral("TFrmExitFindNoDoc"), &m_Owner, nullptr));
    auto* list = qobject_cast<TFrmExitFindNoDoc*>(made.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), "未建档档案列表");
    EXPECT_EQ(list->size(), QSize(210, 310));
    EXPECT_EQ(Lines(*list), (QStringList{"2026030601", "2026030602", "2026030603"}));

    list->ListBoxNoDocDblClick();
    EXPECT_TRUE(m_Owner.Opened.empty()) << "no line chosen";
    list->ListBoxNoDoc->setCurrentRow(1);
    list->ListBoxNoDocDblClick();
    ASSERT_EQ(m_Owner.Opened.size(), 1u);
    EXPECT_EQ(m_Owner.Opened[0], m_Owner.Entries[1]);
    EXPECT_EQ(Lines(*list).size(), 3) << "a filed record keeps its line";
    list->show();
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/archive");
    QDir().mkpath(folder);
    EXPECT_TRUE(list->grab().save(QDir(folder).filePath(QStringLiteral("exit_list.png"))));
}

TEST_F(ExitFindNoDoc, AFullListOpensItsLastEntry) {
    for (int i = 0; i < 402; ++i) m_Owner.Entries.push_back(Record(QString::number(2026000000 + i)));
    TFrmExitFindNoDoc list(&m_Owner);
    ASSERT_EQ(list.ListBoxNoDoc->count(), 402);
    list.ListBoxNoDoc->setCurrentRow(401);
    list.ListBoxNoDocDblClick();
    ASSERT_EQ(m_Owner.Opened.size(), 1u);
    EXPECT_EQ(m_Owner.Opened[0], m_Owner.Entries[401]);
    EXPECT_EQ(list.ListBoxNoDoc->item(401)->text(), "2026000401");
}

}  // namespace
