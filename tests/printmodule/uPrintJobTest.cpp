/*
 * Exercises the building blocks of a print job directly in the test process, from gain lookup,
 * file naming and start-time parsing to the writing of a PDF. The tests share the one job state
 * behind PrintJob(), so several of them clear the file name, host folder or receiver they set. PDF
 * notices travel as posted Qt events: they reach the receiver only when processEvents runs, which
 * is why the counts are read after it. A receiver has to be unregistered or destroyed before a
 * later test prints.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <climits>
#include <memory>

#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uWaitUntil.h"

namespace {

// The empty braces zero the remaining fields, so only kind and sample can influence a result.
TPrintEvent Event(int kind, uint32_t sample) {
    TPrintEvent e{};
    e.kind = kind;
    e.sample = sample;
    return e;
}

// Stands in for the host window: it counts events of one type and passes all of them on to
// QObject. The type comes from registerEventType, so Qt's own events are not counted.
class TEventCounter : public QObject {
public:
    explicit TEventCounter(int type) : m_Type(type) {}
    int count = 0;
    bool event(QEvent* e) override {
        if (e->type() == m_Type) ++count;
        return QObject::event(e);
    }

private:
    int m_Type;
};

}  // namespace

// The last gain event at or before the sample wins: base 22 gives 22 at sample 99, 21 at 100 and
// 23 at 250, where the event of kind 3 is passed over. With enable 0 the base code stands. A code
// other than 21, 22 or 23 gives 22 outright: 24 at sample 150 stays 22 although the event at 100
// says 21.
TEST(PrintJob, TocoGainFollowsTheBaseCodeAndTheGainEventsUpToTheSample) {
    const TPrintEvent events[] = {Event(21, 100), Event(23, 200), Event(3, 250), Event(22, 300), Event(21, 400)};
    struct TCase {
        const char* code;
        int enable;
        uint32_t sample;
        int expected;
    } cases[] = {
        {"23", 1, 0, 23},   {"24", 1, 150, 22}, {"2", 1, 150, 22},  {nullptr, 1, 150, 22}, {"12", 1, 150, 22},
        {"22", 1, 99, 22},  {"22", 1, 100, 21}, {"22", 1, 250, 23}, {"22", 1, 300, 22},    {"22", 0, 250, 22},
        {"21", 0, 300, 21}, {"223", 1, 300, 22},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveTocoGain(c.code, c.enable, c.sample, events, 5), c.expected)
            << (c.code ? c.code : "null") << " enable " << c.enable << " sample " << c.sample;
    // The first three events end with 23 in force. Reading all five would reach the one at 400 and
    // give 21.
    EXPECT_EQ(ResolveTocoGain("22", 1, 450, events, 3), 23) << "only count events are visited";
    EXPECT_EQ(ResolveTocoGain("21", 1, 450, nullptr, 5), 21);
}

TEST(PrintJob, PdfFileNameIsFalseForANullBufferAndBeforeAnyPdf) {
    // Another test may have left a name in the shared state, and the first checks need none.
    PrintJob().lastPdfFileName.clear();
    EXPECT_FALSE(CopyLastPdfFileName(nullptr));
    // Eight bytes are enough here because there is no name to copy. The old content must go, so
    // that a host ignoring the result does not read junk.
    char name[8] = "junk";
    EXPECT_FALSE(CopyLastPdfFileName(name));
    EXPECT_STREQ(name, "");

    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("a.pdf").toStdString();
    PrintJob().lastPdfFileName = file;
    std::vector<char> buffer(PATH_MAX + 1, 'x');
    EXPECT_FALSE(CopyLastPdfFileName(buffer.data())) << "named but not written";
    EXPECT_EQ(std::string(buffer.data()), file);
    // An empty file is enough: the result depends on the file being there, not on its content.
    std::fclose(std::fopen(file.c_str(), "wb"));
    EXPECT_TRUE(CopyLastPdfFileName(buffer.data()));

    // The buffer is one byte longer than PATH_MAX, and that last byte is the guard. A longer name
    // is cut to PATH_MAX - 1 characters and a terminator, so a host must supply PATH_MAX bytes.
    PrintJob().lastPdfFileName = std::string(PATH_MAX + 50, 'n');
    std::fill(buffer.begin(), buffer.end(), 'x');
    CopyLastPdfFileName(buffer.data());
    EXPECT_EQ(buffer[PATH_MAX - 1], '\0') << "at most PATH_MAX bytes are copied";
    EXPECT_EQ(buffer[PATH_MAX], 'x');
    PrintJob().lastPdfFileName.clear();
}

TEST(PrintJob, EachPdfDoneIsOneEventWhileTheReceiverLivesAndTheMessageIsSet) {
    const int type = QEvent::registerEventType();
    // Held by pointer so that the test can destroy the receiver while it is still registered.
    auto receiver = std::make_unique<TEventCounter>(type);
    RegisterPdfNotification(receiver.get(), static_cast<unsigned>(type));
    // Two notices before the event loop runs must stay two events and not merge into one.
    NotifyPDFDone();
    NotifyPDFDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver->count, 2);

    RegisterPdfNotification(receiver.get(), 0);
    NotifyPDFDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver->count, 2) << "message 0 switches the notice off";

    RegisterPdfNotification(receiver.get(), static_cast<unsigned>(type));
    NotifyPDFDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver->count, 3) << "registering again restores it";

    receiver.reset();
    NotifyPDFDone();  // the receiver died: nothing is posted anywhere
    QCoreApplication::processEvents();
    RegisterPdfNotification(nullptr, 0);
}

TEST(PrintJob, PdfFolderMakesTheParentAndTheMonthFolderOrOnlyTheMonth) {
    QTemporaryDir host;
    // The trailing slash is dropped when the folder is stored, so the paths built from it have no
    // double slash.
    SetHostProgramFolder(host.path().toStdString() + "/");
    const QString month = QDate::currentDate().toString("yyyyMM");
    PreparePDFFolder();
    EXPECT_EQ(PrintJob().exeDir, host.path().toStdString());
    EXPECT_EQ(PrintJob().pdfMonthDir, (host.path() + "/PDFFile/" + month).toStdString());
    EXPECT_TRUE(QDir(host.path() + "/PDFFile/" + month).exists());

    // Only the month folder is removed. The marker beside it shows whether the second call
    // rebuilds PDFFile or leaves it alone.
    ASSERT_TRUE(QDir(host.path() + "/PDFFile/" + month).removeRecursively());
    QFile marker(host.path() + "/PDFFile/kept");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    PreparePDFFolder();
    EXPECT_TRUE(QDir(host.path() + "/PDFFile/" + month).exists());
    EXPECT_TRUE(marker.exists()) << "an existing PDFFile folder stays as it is";
    SetHostProgramFolder("");
}

TEST(PrintJob, DocumentNumbersNeverLeadAFileNameOutOfItsFolder) {
    EXPECT_EQ(SafeFileNamePart("../../etc/x"), ".._.._etc_x");
    // Separators and control characters, here a backslash, a tab and 0x7f, each become one
    // underscore. Dots stay, as they cannot leave the folder without a separator.
    EXPECT_EQ(SafeFileNamePart("a\\b\tc\x7f"), "a_b_c_");
    // A GBK character whose second byte is '\' stays whole.
    EXPECT_EQ(SafeFileNamePart("\x81\x5c" "1"), "\x81\x5c" "1");

    TPrintPatientInfo p{};
    // Exactly eight characters are copied, spaces included. With true the stem is trimmed before
    // the check number is added, giving .._A13; with false the spaces stay.
    std::memcpy(p.docNo, "  ../A1 ", 8);
    p.checkNo = 3;
    EXPECT_EQ(RecordingFileStem(p, true), ".._A13");
    EXPECT_EQ(RecordingFileStem(p, false), "  .._A1 3");

    // An unterminated document number is read up to its width.
    std::memset(p.docNo, '7', sizeof p.docNo);
    // Gives a read that runs on past docNo other letters to pick up. The result must be the twenty
    // sevens alone.
    std::memcpy(p.name, "NAME", 5);
    EXPECT_EQ(KV_FIELD_BYTES(p, docNo), std::string(20, '7'));
}

// Year, month and day may be parted by dash, slash or dot, with or without leading zeros, and
// missing seconds count as 0. A day-first date, 30 February, hour 25 and empty text are refused.
TEST(PrintJob, RecordingStartTakesTheDateAndTimeFormsOfTheHosts) {
    struct TCase {
        const char* date;
        const char* time;
        bool ok;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    } cases[] = {
        {"2024-3-7", "8:05:09", true, 2024, 3, 7, 8, 5, 9},   {"2024/03/07", "18:05", true, 2024, 3, 7, 18, 5, 0},
        {"2024.12.31", "23:59:59", true, 2024, 12, 31, 23, 59, 59}, {"2024-2-30", "8:00", false},
        {"7-3-2024", "8:00", false},                           {"2024-3-7", "25:00", false},
        {"", "", false},
    };
    for (const TCase& c : cases) {
        TDateTime v = 0;
        // Stops at a wrong verdict, because v holds a usable time only after a successful parse.
        ASSERT_EQ(ParseRecordingStart(c.date, c.time, v), c.ok) << c.date << " " << c.time;
        if (!c.ok) continue;
        const TDateTimeParts t = DecodeDateTime(v);
        EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
                  std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s}))
            << c.date << " " << c.time;
    }
}

TEST(PrintJob, HostCountsAreClippedToTheBuffers) {
    EXPECT_EQ(ClipSampleCount(300000), kPrintMaxSamples);
    EXPECT_EQ(ClipSampleCount(-5), 0);
    EXPECT_EQ(ClipEventCount(5000), kPrintMaxEvents);
    // The counts are also cut when the job takes over its records, so code reading the stored
    // options cannot run past the buffers.
    TPrintOptions o{};
    o.sampleCount = 999999;
    o.eventCount = 1001;
    TakeJobRecords(o, TPrintPatientInfo{});
    EXPECT_EQ(PrintJob().jobOptions.sampleCount, kPrintMaxSamples);
    EXPECT_EQ(PrintJob().eventCount, kPrintMaxEvents);
}

TEST(PrintJob, APrintingJobTurnsAwayASecondOne) {
    TPrintJobScope first;
    ASSERT_TRUE(first.Entered());
    {
        // The refused scope ends at the inner brace. Its destructor must not free the slot that
        // the first scope still holds.
        TPrintJobScope second;
        EXPECT_FALSE(second.Entered());
    }
    EXPECT_TRUE(TPrintJobScope::Running()) << "the refused one leaves the running job alone";
}

// The triplet export turns fetus mode 2 into a single area even when the option says 0. In the
// other cases the option's own value is returned, and the options themselves stay unchanged.
TEST(PrintJob, OnlyTheTripletExportDrawsTripletsInOneArea) {
    TPrintOptions o{};
    o.fetusMode = 2;
    o.singleFhrArea = 0;
    EXPECT_EQ(SingleFhrAreaFor(o, true), 1);
    EXPECT_EQ(SingleFhrAreaFor(o, false), 0) << "the quick triplet export passes it unchanged";
    o.fetusMode = 1;
    EXPECT_EQ(SingleFhrAreaFor(o, true), 0);
    EXPECT_EQ(o.singleFhrArea, 0);
}

TEST(PrintJob, APdfDocumentIsWrittenNamedAndAnnounced) {
    QTemporaryDir dir;
    const int type = QEvent::registerEventType();
    TEventCounter receiver(type);
    RegisterPdfNotification(&receiver, static_cast<unsigned>(type));
    const std::string file = QDir(dir.path()).filePath("B12.pdf").toStdString();
    {
        TPdfDocument pdf;
        ASSERT_TRUE(pdf.BeginDoc(file, true));
        // The name is recorded as soon as the document begins, so it can be known before the file
        // is finished.
        EXPECT_EQ(PrintJob().lastPdfFileName, file);
        pdf.Canvas()->setFont(QFont(QStringLiteral("AR PL UMing CN"), 14));
        pdf.Canvas()->drawText(100, 100, QStringLiteral("胎心监护"));
        ASSERT_TRUE(pdf.NewPage(false));
        pdf.Canvas()->drawText(100, 100, QStringLiteral("第二页"));
        ASSERT_TRUE(pdf.EndDoc());
    }
    QCoreApplication::processEvents();
    // One notice for the whole document, not one for each of its two pages.
    EXPECT_EQ(receiver.count, 1);
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(file), "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("胎心监护"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("第二页"))) << out.toStdString();
    char name[PATH_MAX];
    EXPECT_TRUE(CopyLastPdfFileName(name));

    TPdfDocument aborted;
    const std::string other = QDir(dir.path()).filePath("C1.pdf").toStdString();
    ASSERT_TRUE(aborted.BeginDoc(other, false));
    // Aborting removes the file and posts nothing, so the count below stays at the 1 from the
    // finished document.
    aborted.Abort();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(other))) << "an aborted document leaves no broken file";
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.count, 1);
    // The receiver is a local object, so the registration is withdrawn before it goes out of
    // scope.
    RegisterPdfNotification(nullptr, 0);
}
