// The bridge with the real print module beside the test's program folder: a
// twin record handed over opens the module's CTG print dialog with the
// record's name and length; the test closes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uMessageBoxRecorder.h"
#include "uPrintReport.h"
#include "uSampleChannels.h"

// Opens the real module's dialog from a two-hour twin record and compares what the dialog shows
// with what was handed over. ShowReportModel does not return while the dialog is open, so a timer
// is started beforehand; it fires inside the dialog's event loop, notes the labels and the scroll
// range, and rejects the dialog. The checks run after the call has returned, on the values the
// timer left in local variables.
TEST(PrintModuleBridgeReal, ATwinRecordOpensTheModulesCtgDialog) {
    const QString module = QDir(ClientTestFolder()).filePath(QStringLiteral("libTracepress.so"));
    // QFile::copy does not overwrite, and a library left under this name could be another one.
    QFile::remove(module);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_TRACEPRESS_MODULE), module));
    TMessageBoxRecorder boxes;
    TBedDocument doc(nullptr, nullptr, nullptr);
    // Two hours at 75 samples a minute, 9000 in all.
    const int points = 2 * 60 * 75;
    for (int i = 0; i < points; ++i) {
        doc.Channels().SetPoint(kChannelFhr1, i, 140);
        doc.Channels().SetPoint(kChannelFhr1 + 1, i, 125);
        doc.Channels().SetPoint(kChannelToco, i, 20);
    }
    doc.SetDocWritePos(points);
    doc.SetFhrCount(2);
    for (TClientDataSet* ds : {doc.CdsPatient(), doc.CdsDocument()}) ds->Close();
    // Only the name is defined here. A patient table without birthday or last menses must still
    // open the dialog without a message box.
    doc.CdsPatient()->FieldDefs().Add(QStringLiteral("name"), ftString, 40);
    doc.CdsPatient()->CreateDataSet();
    doc.CdsPatient()->Append();
    doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("双胎王"));
    doc.CdsPatient()->Post();
    doc.CdsDocument()->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    doc.CdsDocument()->FieldDefs().Add(QStringLiteral("times"), ftInteger);
    doc.CdsDocument()->FieldDefs().Add(QStringLiteral("happen_time"), ftDateTime);
    doc.CdsDocument()->CreateDataSet();
    doc.CdsDocument()->Append();
    doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("7788"));
    doc.CdsDocument()->FieldByName(QStringLiteral("times"))->SetAsInteger(4);
    doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(EncodeDateTime(2026, 3, 5, 8, 0));
    doc.CdsDocument()->Post();
    TClientConfig config{QString()};

    QString className, name, number, times;
    // Stays at -1 if no scroll bar is found, so the check for more than 0 then fails; texts that
    // are not found stay empty and fail likewise.
    int scrollMaximum = -1;
    QElapsedTimer waited;
    waited.start();
    QTimer closer;
    // Captures the locals by reference, which holds because the timer is stopped before the
    // function ends.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            // The dialog's class belongs to the module, so it is recognised by its name as text.
            className = QString::fromLatin1(dialog->metaObject()->className());
            // The labels are looked up by object name, the only tie between this test and the
            // module's dialog.
            if (auto* l = dialog->findChild<QLabel*>(QStringLiteral("LabelName"))) name = l->text();
            if (auto* l = dialog->findChild<QLabel*>(QStringLiteral("LabelNo"))) number = l->text();
            if (auto* l = dialog->findChild<QLabel*>(QStringLiteral("LabelTimes"))) times = l->text();
            if (auto* s = dialog->findChild<QScrollBar*>(QStringLiteral("ScrollBar1"))) scrollMaximum = s->maximum();
            // Ends the dialog's loop and so lets ShowReportModel return. The callback leaves at
            // once, without going on through the other windows.
            dialog->reject();
            return;
        }
        if (waited.elapsed() > 60000) closer.stop();  // the test then fails below
    });
    closer.start(50);
    TPrintReport report(config, nullptr);
    report.ShowReportModel(&doc);
    closer.stop();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(className, QStringLiteral("TfrmSelCTG"));
    EXPECT_EQ(name, QStringLiteral("双胎王"));
    EXPECT_EQ(number, QStringLiteral("7788"));
    EXPECT_EQ(times, QStringLiteral("4"));
    EXPECT_GT(scrollMaximum, 0) << "two hours of record do not fit one view";
    // The folder is shared with tests that expect to find no module in it.
    QFile::remove(module);
}
