// The bridge to the print module, against a stand-in module that writes
// what it was handed: the options' flags for one fetus and twins, the
// patient record's texts in GBK with their cuts, the date in the system's
// separator, the samples in order with TOCO's gaps as 0, and a module that
// is missing or lacks the export.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uCodePage.h"
#include "uDateTime.h"
#include "uMessageBoxRecorder.h"
#include "uPrintReport.h"
#include "uSampleChannels.h"

namespace {

// Hands a filled record to TPrintReport and checks, byte by byte, what arrives on the module's
// side. SetUp fills the configuration, 3000 samples and one row in each of two tables, and puts
// the output path in the environment, so it has to run before the module is called. InstallModule
// chooses which library lies under the name the bridge loads, ShowReportModel makes the call, and
// Handed cuts the written file into the blocks that THanded reads by offset. TearDown takes the
// library away again, because the first test starts from a folder without one.
void MakeTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    // Clearing the definitions first leaves the table with just the fields named here, whatever it
    // held before.
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 400);
    table.CreateDataSet();
}

// What the stand-in wrote (see uStubPrintModule.cpp).
struct THanded {
    // These mirror the first three bytes of the file. Fhr2 and Events stay empty when their flag
    // is clear.
    bool Fhr2Given = false, EventsGiven = false, MaternalGiven = false;
    QByteArray Options, Patient, Samples, Fhr2, Events;
    std::uint8_t Option(int offset) const { return static_cast<std::uint8_t>(Options.at(offset)); }
    // Cuts the field at its first zero byte, or returns all of it when there is none, so a text
    // that lost its terminator shows up as too long in the comparison.
    QByteArray Text(int offset, int size) const {
        const QByteArray field = Patient.mid(offset, size);
        return field.left(field.indexOf('\0') < 0 ? size : field.indexOf('\0'));
    }
    // Copies the bytes instead of casting the pointer, since a QByteArray promises no alignment
    // for an int. The offset must leave four bytes to read.
    std::int32_t Int(const QByteArray& bytes, int offset) const {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.constData() + offset, 4);
        return v;
    }
};

class PrintModuleBridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(out.isValid());
        qputenv("KV_PRINT_STUB_OUT", OutFile().toLocal8Bit());
        config.HospitalName = QStringLiteral("市妇幼保健院");
        config.HospitalTelephone = QStringLiteral("0571-88888888");
        // In GBK this is 600 bytes, far more than the 204 read back for the address, so the cut is
        // put to work.
        config.HospitalAddress = QString(300, QChar(u'路'));
        // Three different colours, so that two swapped fields cannot pass unnoticed.
        config.ColorFhrLine1 = 0x0000FF;
        config.ColorFhrLine2 = 0x00FF00;
        config.ColorUCLine = 0xFF0000;
        config.CTGStandard = 1;
        config.fhr_high = 165;
        config.fhr_low = 115;
        config.SystemDateSeparator = QStringLiteral("/");
        for (int i = 0; i < kPoints; ++i) {
            doc.Channels().SetPoint(kChannelFhr1, i, 120 + i % 40);
            doc.Channels().SetPoint(kChannelFhr1 + 1, i, 150 - i % 30);
            // 255 marks a gap. It falls on every seventh sample, so samples 0 and 7 are gaps while
            // sample 1 holds the value 1.
            doc.Channels().SetPoint(kChannelToco, i, i % 7 == 0 ? 255 : i % 90);
            doc.Channels().SetPoint(kChannelMarks, i, i % 500 == 0 ? 1 : 0);
        }
        doc.SetDocWritePos(kPoints);
        doc.SetFhrCount(1);
        MakeTable(*doc.CdsPatient(), {{"name", ftString},
                                      {"birthday", ftDateTime},
                                      {"last_menses", ftDateTime},
                                      {"inpatient_id", ftString},
                                      {"outpatient_id", ftString}});
        doc.CdsPatient()->Append();
        doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("李娜"));
        // From 1 June 1984 to 25 October 2013 is 29 completed years, the age expected in the
        // patient record.
        doc.CdsPatient()->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(EncodeDate(1984, 6, 1));
        // Dates count in days, so this lies 91 days back, which is 13 whole weeks.
        doc.CdsPatient()->FieldByName(QStringLiteral("last_menses"))->SetAsDateTime(happen - 91);
        doc.CdsPatient()->FieldByName(QStringLiteral("inpatient_id"))->SetAsString(QStringLiteral("ZY0815"));
        doc.CdsPatient()->Post();
        MakeTable(*doc.CdsDocument(), {{"doc_id", ftString},
                                       {"times", ftInteger},
                                       {"happen_time", ftDateTime},
                                       {"gp", ftString},
                                       {"hospital_bed_no", ftString},
                                       {"comment", ftString}});
        doc.CdsDocument()->Append();
        doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("5120"));
        doc.CdsDocument()->FieldByName(QStringLiteral("times"))->SetAsInteger(3);
        doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(happen);
        doc.CdsDocument()->FieldByName(QStringLiteral("gp"))->SetAsString(QStringLiteral("1/0"));
        // 250 letters go into a field of 200 bytes; 199 of them and the closing zero remain.
        doc.CdsDocument()->FieldByName(QStringLiteral("comment"))->SetAsString(QString(250, QChar(u'a')));
        doc.CdsDocument()->Post();
    }
    void TearDown() override { QFile::remove(ModuleFile()); }
    static QString ModuleFile() { return QDir(ClientTestFolder()).filePath(QStringLiteral("libTracepress.so")); }
    QString OutFile() const { return QDir(out.path()).filePath(QStringLiteral("handed.bin")); }
    static void InstallModule(const char* built) {
        // QFile::copy refuses to overwrite, so the module of an earlier step has to go first.
        QFile::remove(ModuleFile());
        // A failed assertion leaves only this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(built), ModuleFile()));
    }
    THanded Handed() const {
        QFile file(OutFile());
        // An ASSERT cannot be used in a function that returns a value, so a missing file is
        // reported here and the size test below then returns an empty record.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        THanded h;
        // Flags, options, patient record and samples are there in each run: 3 + 68 + 904 + 864000
        // = 864975 bytes. A shorter file yields empty blocks, so callers check a size or flag
        // before they index.
        if (all.size() < 3 + 68 + 904 + 4 * 216000) return h;
        h.Fhr2Given = all[0] != 0;
        h.EventsGiven = all[1] != 0;
        h.MaternalGiven = all[2] != 0;
        int at = 3;
        h.Options = all.mid(at, 68), at += 68;
        h.Patient = all.mid(at, 904), at += 904;
        h.Samples = all.mid(at, 4 * 216000), at += 4 * 216000;
        // The comma keeps both steps under the if, so the position moves on only when a second
        // array was written. Events therefore start at byte 864975 for one fetus and at 1080975
        // for twins.
        if (h.Fhr2Given) h.Fhr2 = all.mid(at, 216000), at += 216000;
        if (h.EventsGiven) h.Events = all.mid(at, 64 * 1000);
        return h;
    }

    static constexpr int kPoints = 3000;
    QTemporaryDir out;
    TMessageBoxRecorder boxes;
    TClientConfig config{QString()};
    double happen = EncodeDateTime(2013, 10, 25, 9, 5, 7);
    TBedDocument doc{nullptr, nullptr, nullptr};
};

}  // namespace

TEST_F(PrintModuleBridge, AMissingModuleOrExportSaysSoAndCallsNothing) {
    TPrintReport report(config, nullptr);
    report.ShowReportModel(&doc);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("找不到ReportModelShow"));
    EXPECT_EQ(boxes.Boxes()[0].Caption, QStringLiteral("提示"));
    // This library is present but has no ReportModelShow. The same report object is asked again
    // and must give the same message as for a missing file.
    ASSERT_NO_FATAL_FAILURE(InstallModule(KV_NOEXPORT_PRINT_MODULE));
    report.ShowReportModel(&doc);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].Text, QStringLiteral("找不到ReportModelShow"));
    EXPECT_FALSE(QFile::exists(OutFile()));
    // The module still lacks its export here, so a third box would appear if the document were not
    // checked first.
    report.ShowReportModel(nullptr);
    EXPECT_EQ(boxes.Boxes().size(), 2u) << "no document: nothing at all";
}

TEST_F(PrintModuleBridge, OneFetusAndTwinsReachTheModuleAsTheRecordsLayThemOut) {
    ASSERT_NO_FATAL_FAILURE(InstallModule(KV_STUB_PRINT_MODULE));
    {
        TPrintReport report(config, nullptr);
        report.ShowReportModel(&doc);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    const THanded one = Handed();
    // Stops the test on an empty record, where the reads by offset below would run out of bounds.
    ASSERT_EQ(one.Options.size(), 68);
    EXPECT_FALSE(one.Fhr2Given) << "one fetus: no second array";
    EXPECT_TRUE(one.EventsGiven);
    EXPECT_FALSE(one.MaternalGiven);
    // The events block is handed over even though the record has none; it is then all zeros.
    EXPECT_EQ(one.Events, QByteArray(64 * 1000, '\0'));
    // Bytes 57 and 60 change places with the number of fetuses: 1 and 0 here, 0 and 1 for the
    // twins below.
    EXPECT_EQ(one.Option(57), 1);
    EXPECT_EQ(one.Option(60), 0);
    for (int offset : {56, 58, 59, 62}) EXPECT_EQ(one.Option(offset), 1) << offset;
    for (int offset : {61, 63}) EXPECT_EQ(one.Option(offset), 0) << offset;
    EXPECT_EQ(one.Int(one.Options, 0), 165);
    EXPECT_EQ(one.Int(one.Options, 4), 115);
    EXPECT_EQ(one.Int(one.Options, 8), 0);
    EXPECT_EQ(one.Int(one.Options, 12), kPoints);
    EXPECT_EQ(one.Int(one.Options, 32), 0x0000FF);
    EXPECT_EQ(one.Int(one.Options, 36), 0x00FF00);
    EXPECT_EQ(one.Int(one.Options, 40), 0xFF0000);
    // The patient record: GBK texts, cut with room for their zero.
    EXPECT_EQ(one.Text(0, 20), QByteArray("5120"));
    EXPECT_EQ(one.Text(20, 20), QByteArray::fromStdString(CodePage::Utf8ToAnsi("李娜")));
    // The line above uses the program's own converter for the expected value. The literal bytes
    // make sure that an error in that converter cannot cancel itself out.
    EXPECT_EQ(one.Text(20, 20), QByteArray("\xC0\xEE\xC4\xC8"));
    EXPECT_EQ(one.Text(40, 12), QByteArray("29"));
    EXPECT_EQ(one.Text(52, 20), QByteArray("13")) << "91 days";
    EXPECT_EQ(one.Text(72, 20), QByteArray("1/0"));
    EXPECT_EQ(one.Text(124, 32), QByteArray("ZY0815"));
    EXPECT_EQ(one.Text(188, 200), QByteArray(199, 'a'));
    EXPECT_EQ(one.Int(one.Patient, 388), kPoints);
    EXPECT_EQ(one.Int(one.Patient, 396), 3);
    EXPECT_EQ(one.Text(400, 32), QByteArray("09:05:07"));
    EXPECT_EQ(one.Text(432, 32), QByteArray("2013/10/25"));
    EXPECT_EQ(one.Text(464, 204), QByteArray::fromStdString(CodePage::Utf8ToAnsi("市妇幼保健院")));
    EXPECT_EQ(one.Text(668, 30), QByteArray("0571-88888888"));
    // 300 two-byte characters: 100 of them and the zero fill the 202 bytes before offset 436.
    EXPECT_EQ(one.Text(698, 204), QByteArray::fromStdString(CodePage::Utf8ToAnsi(QString(100, QChar(u'路')).toStdString())));
    // The text ends with its zero at 698 + 200 = 898; this is the byte after it, and the next line
    // covers the last four of the 904.
    EXPECT_EQ(one.Patient.at(698 + 201), '\0');
    EXPECT_EQ(one.Patient.mid(900, 4), QByteArray(4, '\0'));
    // The samples in order; TOCO's gaps reach the module as 0.
    for (int i : {0, 1, 7, 499, 500, 2999, 3000, 215999}) {
        // Reading through the struct relies on TPrintSample taking four bytes, as the block of 4 *
        // 216000 does.
        const auto* s = reinterpret_cast<const TPrintSample*>(one.Samples.constData()) + i;
        EXPECT_EQ(s->fhr1, doc.Channels().Point(kChannelFhr1, i)) << i;
        const int toco = doc.Channels().Point(kChannelToco, i);
        EXPECT_EQ(s->toco, toco == 255 ? 0 : toco) << i;
        EXPECT_EQ(s->markFlags, doc.Channels().Point(kChannelMarks, i)) << i;
    }
    const auto* s7 = reinterpret_cast<const TPrintSample*>(one.Samples.constData()) + 7;
    EXPECT_EQ(s7->toco, 0);
    EXPECT_EQ(reinterpret_cast<const TPrintSample*>(one.Samples.constData())[3000].fhr1, 255) << "after the end";

    // Twins, and a birthday less than a year before the record.
    doc.SetFhrCount(2);
    doc.CdsPatient()->Edit();
    // At 100 days there is no full year to print, and the age field is expected to hold two
    // underscores.
    doc.CdsPatient()->FieldByName(QStringLiteral("birthday"))->SetAsDateTime(happen - 100);
    doc.CdsPatient()->Post();
    // Without this, a second call that wrote nothing would be judged by the first call's file.
    QFile::remove(OutFile());
    {
        TPrintReport report(config, nullptr);
        report.ShowReportModel(&doc);
    }
    const THanded twins = Handed();
    ASSERT_TRUE(twins.Fhr2Given);
    EXPECT_EQ(twins.Option(57), 0);
    EXPECT_EQ(twins.Option(60), 1);
    EXPECT_EQ(twins.Text(40, 12), QByteArray("__"));
    // The second trace is 150 - i % 30, so these samples hold 150, 121 and 121: its highest value,
    // its lowest and its last.
    for (int i : {0, 29, 2999})
        EXPECT_EQ(static_cast<std::uint8_t>(twins.Fhr2.at(i)), doc.Channels().Point(kChannelFhr1 + 1, i)) << i;
}
