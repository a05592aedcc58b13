// The waveform printouts in process: settings read and written back, the
// range arithmetic of the selection dialogs, the strips and previews looked
// at pixel by pixel, and printer and PDF output.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <cstring>
#include <functional>

#include "uCodePage.h"
#include "uDialogTestSupport.h"
#include "uEcgData.h"
#include "uFmPrnECG.h"
#include "uFmPrnNIBP.h"
#include "uFmPrnPleth.h"
#include "uFmPrnResp.h"
#include "uFmPrnSmallResp.h"
#include "uFmSelECG.h"
#include "uFmSelNIBP.h"
#include "uFmSelPleth.h"
#include "uFmSelResp.h"
#include "uFmSelSmallResp.h"
#include "uImageView.h"
#include "uJobPrinter.h"
#include "uMessageBoxRecorder.h"
#include "uNibpData.h"
#include "uNibpResultModel.h"
#include "uPageCanvas.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uWaitUntil.h"
#include "uWaveStrip.h"

namespace vitalsign {

// Builds a path under the build directory for a picture meant to be looked at by eye; no test
// reads one back. mkpath also succeeds when the folder is already there, so tests can run in any
// order and overwrite their own earlier picture.
QString Shot(const char* name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/printmodule");
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// Runs a command line tool and returns what it wrote to standard output. The wait is bounded at
// 120000 ms, two minutes. A tool that is not installed, or that hangs, fails the expectation with
// its name, but the test goes on with whatever was read, so the text checks that follow fail as
// well.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds the content of a one-byte-per-sample data file: head filler bytes of value 5, then n
// samples narrowed to a char, so -127 is stored as 0x81. Bytes(20000, f, 16) gives 20016 bytes.
// The filler is not zero, so a reader that took the head for samples would draw something visible.
std::string Bytes(int n, const std::function<int(int)>& sample, int head = 0) {
    std::string bytes(static_cast<std::size_t>(head), '\x05');
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(sample(i)));
    return bytes;
}

// A point outside the image counts as not having the colour, so EXPECT_TRUE fails there instead of
// reading past the picture. The same rule lets an EXPECT_FALSE pass for a point that misses the
// image.
bool IsColour(const QImage& image, int x, int y, QColor colour) {
    return image.rect().contains(x, y) && image.pixelColor(x, y) == colour;
}

// Pixels of a colour in a rectangle of the image.
int Count(const QImage& image, QRect area, QColor colour) {
    // Callers pass generous rectangles, such as one 2000 wide starting in the middle of the image,
    // and rely on this clipping. A rectangle wholly outside becomes empty, its bottom lies above
    // its top, and the count is 0.
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
}

// Base fixture of the waveform tests. It gives them a known patient and a clean print job, and
// helpers for the expected PDF path and for a printer that really writes a file. The strip, ECG
// and blood-pressure fixtures build on it.
class VitalSign : public TDialogTest {
protected:
    // PrintJob() is shared by all tests in the process, so the fields that tests here change, such
    // as the headers with their fixedFile flag and the grid colours, are put back first. Zero grid
    // colours mean black lines. The base SetUp runs before anything else.
    void SetUp() override {
        TDialogTest::SetUp();
        PrintJob().respHeader = {};
        PrintJob().plethHeader = {};
        PrintJob().ecgGridColor1 = PrintJob().ecgGridColor2 = 0;
        PrintJob().fhrSeparationText.clear();
        PrintJob().respSpeedIndex = 2;
        TPrintPatientInfo p{};
        // Number V7 and check 2 together give the file stem V72, which the data files (V72.ire,
        // V72.spo, V72.rsp, V72.ecg) and the PDF names below depend on. Changing either value here
        // breaks those names.
        std::strcpy(p.docNo, "V7");
        p.checkNo = 2;
        p.sampleCount = 1000;
        // The record holds plain char arrays in the ANSI code page, while this source is UTF-8, so
        // the Chinese texts are converted before they are copied. The record was zeroed, so fields
        // left out are empty strings.
        std::strcpy(p.name, CodePage::Utf8ToAnsi("李梅").c_str());
        std::strcpy(p.startDate, "2024-3-7");
        std::strcpy(p.hospitalTitle, CodePage::Utf8ToAnsi("市妇幼保健院").c_str());
        std::strcpy(p.address, CodePage::Utf8ToAnsi("人民路1号").c_str());
        TakeVitalSignPatient(p, false);
    }
    // PDF output is filed in a folder named after the current year and month, so the expected path
    // is worked out when it is asked for and not kept as a constant.
    std::string Pdf(const std::string& name) const {
        return HostFolder() + "/PDFFile/" + QDate::currentDate().toString("yyyyMM").toStdString() + "/" +
               name;
    }
    // A printer that writes a PDF file at 300 dpi, turned to landscape.
    static void UsePrinterAt300Dpi(const QString& output) {
        // The factory is called later, when a job printer needs its QPrinter, so output is
        // captured by copy; a reference could be gone by then. Landscape is set on purpose, so a
        // test can tell whether a job turns the page upright and back.
        TJobPrinter::SetFactory([output] {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(output);
            p->setResolution(300);
            p->setPageSize(QPageSize(QPageSize::A4));
            p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            p->setPageOrientation(QPageLayout::Landscape);
            return p;
        });
    }
};

// ---- settings ----

struct TSettingsCase {
    const char* name;
    int pair;  // 0 respiration, 1 small-data, 2 plethysmogram
    const char* config;
    // Runs on the freshly opened dialog, before it is closed, and so sees the values as they were
    // read and corrected; the list below is compared with the configuration after closing.
    std::function<void(TVitalSelectDialog&)> check;
    std::vector<std::pair<std::string, std::string>> written;  // section/key = value
};

// The dialog reads its settings, paper and data file as it is built, so configuration, files and
// printer must be in place before this call. The dialog is usable without being shown. Any pair
// other than 0 and 1 gives the plethysmogram.
std::unique_ptr<TVitalSelectDialog> OpenPair(int pair) {
    if (pair == 0) return std::make_unique<TfrmSelResp>();
    if (pair == 1) return std::make_unique<TfrmSelSmallResp>();
    return std::make_unique<TfrmSelPleth>();
}

// Each case writes a configuration, opens the dialog on it, checks the controls, closes, and reads
// the configuration back. A value that was corrected on reading has to be stored corrected: a left
// margin of 5 shows as 8 and is saved as 8.
TEST_F(VitalSign, SettingsAreBroughtIntoRangeAndWrittenBackAsShown) {
    const std::vector<TSettingsCase> cases = {
        {"speed out of range",
         0,
         "[PrintResp]\nRespSpeed=3\n",
         [](TVitalSelectDialog& d) {
             // Respiration has the speeds 0 to 2, and a stored 3 falls back to 2, the slowest. The
             // plethysmogram case further down falls back to 0 for the same stored value, so the
             // fallback belongs to the dialog and is not a common one.
             EXPECT_EQ(d.SpeedIndex(), 2);
             EXPECT_TRUE(d.speedRadios[2]->isChecked());
             EXPECT_EQ(d.speedRadios[2]->text(), "6.25mm/S");
         },
         {{"PrintResp/RespSpeed", "2"}}},
        {"gain of another value",
         0,
         "[PrintResp]\nRespGain=15\n",
         [](TVitalSelectDialog& d) {
             EXPECT_EQ(d.Gain(), 5);
             EXPECT_TRUE(d.RadioButtonGain5->isChecked());
         },
         {{"PrintResp/RespGain", "5"}}},
        {"plethysmogram gain and speed",
         2,
         "[PrintPleth]\nPlethGain=7\nPlethSpeed=3\n",
         [](TVitalSelectDialog& d) { EXPECT_EQ(d.Gain(), 5); },
         {{"PrintPleth/PlethGain", "5"}, {"PrintPleth/PlethSpeed", "0"}}},
        {"plethysmogram gain x4",
         2,
         "[PrintPleth]\nPlethGain=40\n",
         [](TVitalSelectDialog& d) { EXPECT_TRUE(d.RadioButtonGain4->isChecked()); },
         {{"PrintPleth/PlethGain", "40"}}},
        {"margins outside 8 to 50",
         0,
         "[PrintPage]\nCTGLeftSize=5\nCTGTopSize=60\n",
         [](TVitalSelectDialog& d) {
             EXPECT_EQ(d.EditPrintLeftSide->text(), "8");
             EXPECT_EQ(d.EditPrintTopSide->text(), "50");
         },
         {{"PrintPage/CTGLeftSize", "8"}, {"PrintPage/CTGTopSize", "50"}}},
        {"hint without a text",
         2,
         "[PrintPage]\nPrintHint=1\nPrintHintText=\n",
         [](TVitalSelectDialog& d) { EXPECT_TRUE(d.CheckBoxPrnHint->isChecked()); },
         {{"PrintPage/PrintHintText", kDefaultPrintHintText}, {"PrintPage/PrintHint", "1"}}},
        {"small-data dialog and the speed",
         1,
         "[PrintResp]\nRespSpeed=1\nRespGain=20\nPrnOnlySel=1\n",
         [](TVitalSelectDialog& d) {
             // This dialog has no speed group and reports index 0 whatever is stored. The
             // respiration dialog shares the PrintResp section, so the stored 1 must survive the
             // round trip; writing back the reported 0 would change the other dialog's speed.
             EXPECT_EQ(d.SpeedIndex(), 0);
             EXPECT_TRUE(d.OnlySelected());
             EXPECT_EQ(d.GroupBoxSpeed, nullptr);
         },
         {{"PrintResp/RespSpeed", "1"}, {"PrintResp/RespGain", "20"}, {"PrintResp/PrnOnlySel", "1"}}},
    };
    for (const TSettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.config);
        auto d = OpenPair(c.pair);
        c.check(*d);
        // Both the exit handler and the destructor have run before the configuration is read, so
        // nothing is still waiting to be written, and the dialog is gone before the next case
        // replaces the configuration.
        d->BitBtnExitClick();
        d.reset();
        for (const auto& [path, value] : c.written) {
            const auto slash = path.find('/');
            EXPECT_EQ(ConfigValue(path.substr(0, slash), path.substr(slash + 1)), value) << path;
        }
    }
}

// Three words fill mode, printLogo and fixedFile, here 1, 7 and 9, and the four fields between are
// expected as 125, 5, 0 and 3. A full header then replaces them with its own, so reserved16 goes
// from 3 to 4.
TEST_F(VitalSign, TheShortRespirationHeaderGetsItsFixedFields) {
    const int32_t shortHeader[3] = {1, 7, 9};
    TakeRespDataHeader(shortHeader);
    const TRespDataHeader& h = PrintJob().respHeader;
    EXPECT_EQ(std::vector<int>(
                  {h.mode, h.reserved4, h.reserved8, h.reserved12, h.reserved16, h.printLogo, h.fixedFile}),
              std::vector<int>({1, 125, 5, 0, 3, 7, 9}));
    const TRespDataHeader full{2, 1, 2, 3, 4, 5, 6};
    TakeRespDataHeader(&full);
    EXPECT_EQ(PrintJob().respHeader.reserved16, 4);
    EXPECT_EQ(PrintJob().respHeader.fixedFile, 6);
}

// ---- selection ----

struct TRangeCase {
    int pair;
    bool a4;
    int speed;  // respiration only
    int length;
    // Pages and seconds are kept as text because they are compared with what the edit fields show,
    // which also covers the cutting off of fractions.
    const char* pages;
    const char* seconds;
};

// Checks page and second counts at the edge of a page. Every range starts at 100 and not at 0, so
// an implementation that used the stop position in place of the length would give other numbers.
TEST_F(VitalSign, TheRangeGivesItsSecondsAndPages) {
    // Respiration at 25 mm/s and 125 samples a second puts 900 samples on an 18 cm strip, so five
    // A4 strips hold 4500. A range may run over by 5: 4505 is still one page, 4506 is two. B5 has
    // four 15 cm strips, 3000 samples. At 6 mm/s and 60 a second a page holds 9000 or 6000.
    // Seconds are cut off, not rounded: 4505 / 125 is 36, and 59 / 60 is 0.
    const std::vector<TRangeCase> cases = {
        {0, true, 0, 4505, "1", "36"},   {0, true, 0, 4506, "2", "36"},   {0, true, 1, 4506, "1", "36"},
        {0, false, 0, 3006, "2", "24"},  {2, true, 0, 9005, "1", "150"},  {2, true, 0, 9006, "2", "150"},
        {2, false, 0, 6005, "1", "100"}, {2, false, 0, 6006, "2", "100"}, {2, true, 0, 59, "1", "0"},
        {1, true, 0, 9006, "2", "150"},
    };
    WriteDataFile("V72.ire", Bytes(20000, [](int) { return 0; }));
    WriteDataFile("V72.spo", Bytes(20000, [](int) { return 0; }));
    WriteDataFile("V72.rsp", Bytes(
                                 20000, [](int) { return 0; }, 16));
    for (const TRangeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pair << " a4 " << c.a4 << " speed " << c.speed << " n " << c.length);
        // The paper must be chosen before the dialog opens, because opening it already decides
        // paperIsA4, and the page count follows from that.
        if (c.a4)
            UsePrinterOfSize(210, 297);
        else
            UsePrinterOfSize(182, 257);
        auto d = OpenPair(c.pair);
        EXPECT_EQ(PrintSettings().paperIsA4, c.a4);
        if (c.pair == 0) d->SpeedClick(c.speed);
        d->SetRange(100, 100 + c.length);
        EXPECT_EQ(d->EditPrnPage->text().toStdString(), c.pages);
        EXPECT_EQ(d->EditPrnTime->text().toStdString(), c.seconds);
        EXPECT_TRUE(d->BitBtnPrint->isEnabled());
    }
}

// Follows one dialog through the states of a selection: nothing chosen, one end, two equal ends, a
// range given backwards, cleared, and everything. The steps build on one another, so their order
// matters.
TEST_F(VitalSign, UnchosenAndEqualEndsAndARightToLeftRange) {
    WriteDataFile("V72.ire", Bytes(5000, [](int i) { return i % 50; }));
    auto d = OpenPair(0);
    EXPECT_EQ(d->SampleCount(), 5000);
    // The scroll bar reaches 5000, one past the last sample index, so that the stop can be set to
    // the full count.
    EXPECT_EQ(d->ScrollBarECG->maximum(), 5000);
    EXPECT_TRUE(d->EditStart->text().isEmpty());
    EXPECT_FALSE(d->BitBtnPreview->isEnabled());

    // With one end chosen there is no range yet, so seconds and pages stay empty and printing
    // stays off. An empty field means not chosen, which is different from a position of 0.
    d->ScrollBarECG->setValue(700);
    d->ButtonStartClick();
    EXPECT_EQ(d->EditStart->text(), "700");
    EXPECT_TRUE(d->EditStop->text().isEmpty());
    EXPECT_TRUE(d->EditPrnTime->text().isEmpty() && d->EditPrnPage->text().isEmpty());
    EXPECT_FALSE(d->BitBtnPrint->isEnabled());

    // Both ends now stand at 700. This counts as a chosen range of no length, so the fields are
    // filled with 0 seconds and 1 page, yet neither output button may be enabled.
    d->ButtonStopClick();
    EXPECT_EQ(d->EditPrnTime->text(), "0");
    EXPECT_EQ(d->EditPrnPage->text(), "1");
    EXPECT_FALSE(d->BitBtnPrint->isEnabled() || d->BitBtnPreview->isEnabled());

    d->ScrollBarECG->setValue(200);
    d->ButtonStartClick();  // start 200, stop 700 ... then turned round
    // The distance is what counts: 3200 - 700 is 2500 samples, 20 s at 125 a second. The ends are
    // put in ascending order by the time they reach the page arguments, which is checked after the
    // print click.
    d->SetRange(3200, 700);
    EXPECT_EQ(d->EditPrnTime->text(), "20");
    EXPECT_TRUE(d->BitBtnPrint->isEnabled());
    // Sends the job to a PDF file, so the print click can finish in a test that has set up no
    // printer.
    PrintSettings().PrintType = true;
    d->BitBtnPrintClick(d->BitBtnPrint);
    EXPECT_EQ(d->lastPageArgs.rangeStart, 700);
    EXPECT_EQ(d->lastPageArgs.rangeStop, 3200);
    EXPECT_EQ(d->lastPageArgs.pageCount, 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Pdf("V72_Resp.pdf"))));

    d->ButtonReSelClick();
    EXPECT_TRUE(d->EditStart->text().isEmpty() && d->EditStop->text().isEmpty());
    d->BitBtnSelAllClick();
    EXPECT_EQ(d->EditStop->text(), "5000");
    d->BitBtnExitClick();
}

// The 16-byte head does not count as samples: a file of 16 bytes offers 0, one of 316 bytes offers
// 300, which is 5 s at 60 a second. The first dialog is a temporary and is gone before the fixed
// file is switched on.
TEST_F(VitalSign, AHeadOnlySmallDataFileAndTheFixedFilesSelectNothingOrTheFixedOne) {
    WriteDataFile("V72.rsp", std::string(16, '\x01'));
    EXPECT_EQ(OpenPair(1)->SampleCount(), 0);
    WriteDataFile("00000000.rsp", std::string(16 + 300, '\x01'));
    // With this flag the dialog reads 00000000.rsp in place of the patient's own V72.rsp. It is
    // looked at when the dialog opens, so it has to be set first.
    PrintJob().respHeader.fixedFile = 1;
    auto d = OpenPair(1);
    EXPECT_EQ(d->SampleCount(), 300);
    EXPECT_EQ(d->FilePath(), HostFolder() + "/Dat32/Dat/00000000.rsp");
    d->BitBtnSelAllClick();
    EXPECT_EQ(d->EditPrnTime->text(), "5");
    // No file at all: nothing to choose.
    PrintJob().plethHeader.fixedFile = 1;
    auto p = OpenPair(2);
    EXPECT_EQ(p->SampleCount(), 0);
    p->BitBtnSelAllClick();
    EXPECT_FALSE(p->BitBtnPrint->isEnabled());
}

// ---- strips ----

class Strip : public VitalSign {
protected:
    // At 100 dots a centimetre one pixel is a tenth of a millimetre, which lets the tests turn
    // paper distances into pixels in the head: 5 mm is 50 pixels, the 4 cm strip height is 400.
    static constexpr double kDpc = 100;
    static constexpr int kLeft = 50, kTop = 100;
    QImage image{2000, 700, QImage::Format_RGB32};

    // Sets up an 18 cm strip. xStep is pixels a sample: 25 mm/s at 125 a second gives 100 x 25 /
    // 125 x 0.1 = 2, and 6 mm/s at 60 gives 1. yFactor is pixels a unit: gain 40 with divisor 15
    // gives 40 x 100 / 58 / 15, about 4.6. Gains are in tenths, so 40 means x4.
    TWaveStrip StripOf(const std::string& file, double speedMmPerSecond, int rate, double divisor, int gain) {
        TWaveStrip s;
        s.filePath = HostFolder() + "/Dat32/Dat/" + file;
        s.left = kLeft;
        s.right = kLeft + 1800;
        s.top = kTop;
        s.xStep = kDpc * speedMmPerSecond / rate * 0.1;
        s.yFactor = gain * kDpc / 58 / divisor;
        // More than the files used with this default contain, so the file's own end or the strip's
        // right edge stops the trace. Tests about the end of the data set the count themselves.
        s.sampleCount = 100000;
        return s;
    }
    // The image is cleared on each call, so a test can draw several times and judge each result
    // alone. Canvas and painter end with the function, and the pixels are read after that.
    void Draw(const TWaveStripStyle& style, const TWaveStrip& s) {
        image.fill(Qt::white);
        QPainter painter(&image);
        TPageCanvas canvas(painter, kDpc, kDpc, false);
        DrawStrip(canvas, style, s);
    }
    static int Bottom() { return kTop + 400; }
    // Rows of the colour in a column.
    std::vector<int> RowsIn(int x, QColor colour) const {
        // Rows are collected from top to bottom. Comparing the result with a list of one row
        // proves two things at once: the trace is at that height, and nothing else in the column
        // has its colour.
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == colour) rows.push_back(y);
        return rows;
    }
};

// The four stretches of the file test both limits and a value between them. At 2 pixels a sample,
// sample 150 lies at x 300 from the left edge, in the middle of the +127 stretch. Unlimited, 127 x
// 4.6 would be about 584 pixels from the middle line, where the strip has 200.
TEST_F(Strip, RespirationIsHeldTwoCentimetresFromTheMiddleLineAndMarkedEveryThreeSeconds) {
    WriteDataFile("r.ire", Bytes(4000, [](int i) {
                      return i < 100 ? 0 : i < 200 ? 127 : i < 300 ? -127 : 10;
                  }));
    const TWaveStripStyle style = TfrmPrnResp::Row().strip;
    TWaveStrip s = StripOf("r.ire", 25, 125, 15, 40);
    Draw(style, s);
    image.save(Shot("resp_strip"));
    EXPECT_EQ(RowsIn(kLeft + 2 * 150, Qt::blue), std::vector<int>({Bottom()}));  // +127, held at +2 cm
    EXPECT_EQ(RowsIn(kLeft + 2 * 250, Qt::blue), std::vector<int>({kTop}));      // -127, held at -2 cm
    // Positive respiration samples are drawn downward. 10 x 4.598 is 45.98, cut to 45, so the row
    // is 345. The expectation uses the same Trunc as the drawing, since rounding would be one
    // pixel off.
    const int zero = kTop + 200 + Trunc(10 * s.yFactor);
    EXPECT_EQ(RowsIn(kLeft + 2 * 600, Qt::blue), std::vector<int>({zero}));
    // The first mark at 375 samples, 3 s, below the strip; none before it.
    EXPECT_GT(Count(image, QRect(kLeft + 750 - 20, Bottom() + 3, 40, 25), Qt::black), 10);
    EXPECT_EQ(Count(image, QRect(kLeft, Bottom() + 3, 700, 60), Qt::black), 0);
    EXPECT_EQ(Count(image, QRect(0, 0, 2000, kTop), Qt::blue), 0);

    // A strip whose second sample is a 3 s mark draws no mark there.
    s.firstSample = 374;
    Draw(style, s);
    EXPECT_EQ(Count(image, QRect(kLeft, Bottom() + 3, 30, 60), Qt::black), 0);
    EXPECT_GT(Count(image, QRect(kLeft + 2 * 376 - 20, Bottom() + 3, 40, 25), Qt::black), 10);
}

// Looks at the different ways a trace ends or is left out: the range stop, the end of the data,
// and a strip asked for without a wave. Where there is no trace, the grid must remain.
TEST_F(Strip, OnlySelectedEndsAtTheRangeStopAndAStripPastTheDataKeepsItsGrid) {
    WriteDataFile("r.ire", Bytes(4000, [](int i) { return i % 40 - 20; }));
    const TWaveStripStyle style = TfrmPrnResp::Row().strip;
    TWaveStrip s = StripOf("r.ire", 6.25, 125, 15, 20);
    s.onlySelected = true;
    s.rangeStop = 1000;
    Draw(style, s);
    // At 6.25 mm/s a sample takes half a pixel, so stop 1000 lies 500 pixels in, at x 550. There
    // must be blue in the three columns before it and none after it.
    const int end = kLeft + Trunc(1000 * s.xStep);
    EXPECT_GT(Count(image, QRect(end - 3, kTop, 3, 400), Qt::blue), 0);
    EXPECT_EQ(Count(image, QRect(end + 1, 0, 2000, 700), Qt::blue), 0);
    s.onlySelected = false;
    Draw(style, s);
    EXPECT_GT(Count(image, QRect(end + 1, kTop, 400, 400), Qt::blue), 0) << "on past the range stop";

    // The strip begins exactly at the sample count, as the last strips of a page do when the range
    // ends early.
    s.firstSample = 4000;
    s.sampleCount = 4000;
    Draw(style, s);
    EXPECT_EQ(Count(image, image.rect(), Qt::blue), 0);
    EXPECT_TRUE(IsColour(image, kLeft + 50, kTop + 10, Qt::black)) << "the grid is there";
    s.firstSample = 0;
    s.withWave = false;
    Draw(style, s);
    EXPECT_EQ(Count(image, image.rect(), Qt::blue), 0);
}

// The probe row is 100 below the top, while samples of 0 run along the middle line at 200, so the
// blue trace cannot cover the grid lines being looked at. In this grid the lines are 5 mm apart
// and the one at 25 mm is heavy.
TEST_F(Strip, GridLinesAreBlackUntilACtgJobGaveItsColours) {
    WriteDataFile("r.ire", Bytes(10, [](int) { return 0; }));
    TWaveStrip s = StripOf("r.ire", 25, 125, 15, 10);
    Draw(TfrmPrnResp::Row().strip, s);
    EXPECT_TRUE(IsColour(image, kLeft, kTop + 100, Qt::black));
    EXPECT_TRUE(IsColour(image, kLeft + 50, kTop + 100, Qt::black));
    EXPECT_TRUE(IsColour(image, kLeft + 1799, kTop + 100, Qt::black));
    TTestRecording ctg(100);
    // These colours have red in the lowest byte, the reverse of Qt's RGB order, so 0x0000FF is
    // red. Reading them as RGB would swap red and blue.
    ctg.options.ecgGridColor1 = 0x0000FF;  // heavy: red
    ctg.options.ecgGridColor2 = 0x00FF00;  // light: green
    TakeJobRecords(ctg.options, ctg.patient);
    Draw(TfrmPrnResp::Row().strip, s);
    EXPECT_TRUE(IsColour(image, kLeft, kTop + 100, Qt::red));
    EXPECT_TRUE(IsColour(image, kLeft + 50, kTop + 100, Qt::green));
    EXPECT_TRUE(IsColour(image, kLeft + 250, kTop + 100, Qt::red));
    EXPECT_TRUE(IsColour(image, kLeft + 1799, kTop + 100, Qt::red)) << "the right border";
}

// At 6 mm/s and 60 samples a second one sample is one pixel, so x gives the sample number
// directly. The value 50 at gain 10 is 50 x 1.724, cut to 86, and the trace runs 86 pixels above
// the middle line, where respiration would run below it.
TEST_F(Strip, SmallDataSamplesAreNegatedRedAndTheLastByteReadIsNotDrawn) {
    WriteDataFile("s.rsp", Bytes(
                               101, [](int) { return 50; }, 16));
    TWaveStrip s = StripOf("s.rsp", 6, 60, 10, 10);
    s.sampleCount = 101;
    const TWaveStripStyle style = TfrmPrnSmallResp::Row().strip;
    Draw(style, s);
    const int y = kTop + 200 - Trunc(50 * s.yFactor);
    EXPECT_EQ(RowsIn(kLeft + 50, Qt::red), std::vector<int>({y})) << "positive samples above the middle line";
    EXPECT_TRUE(IsColour(image, kLeft + 98, y, Qt::red));
    // With 101 samples the trace stops at x 98 and nothing may show from x 99 on. Drawing further
    // would change where the end of a recording appears on paper.
    EXPECT_EQ(Count(image, QRect(kLeft + 99, 0, 200, 700), Qt::red), 0) << "the 100th sample, the last read";

    WriteDataFile("s.rsp", Bytes(
                               800, [](int) { return 0; }, 16));
    s.sampleCount = 800;
    Draw(style, s);
    // Small-data strips are marked at steps of 5 s, which is 300 samples and so 300 pixels;
    // respiration strips use 3 s. The empty stretch between 400 and 550 shows that no finer marks
    // are drawn.
    EXPECT_GT(Count(image, QRect(kLeft + 300 - 20, Bottom() + 3, 40, 25), Qt::black), 10) << "5 s";
    EXPECT_EQ(Count(image, QRect(kLeft + 400, Bottom() + 3, 150, 60), Qt::black), 0);
    EXPECT_GT(Count(image, QRect(kLeft + 600 - 20, Bottom() + 3, 40, 25), Qt::black), 10) << "10 s";
}

// The zero line of this trace is the bottom edge, and values are held within the strip. At gain 40
// a unit is about 6.9 pixels: -50 stays on the bottom edge, 29 reaches about 200 pixels up, and
// 127 would need about 876 where there are 400.
TEST_F(Strip, ThePlethysmogramRisesFromTheBottomEdge) {
    WriteDataFile("p.spo", Bytes(400, [](int i) {
                      return i < 100 ? 0 : i < 200 ? -50 : i < 300 ? 127 : 29;
                  }));
    TWaveStrip s = StripOf("p.spo", 6, 60, 10, 40);
    Draw(TfrmPrnPleth::Row().strip, s);
    image.save(Shot("pleth_strip"));
    EXPECT_EQ(RowsIn(kLeft + 50, Qt::red), std::vector<int>({Bottom()}));
    EXPECT_EQ(RowsIn(kLeft + 150, Qt::red), std::vector<int>({Bottom()})) << "a negative sample";
    EXPECT_EQ(RowsIn(kLeft + 250, Qt::red), std::vector<int>({kTop})) << "127 at x4 is held on the top edge";
    EXPECT_EQ(RowsIn(kLeft + 350, Qt::red), std::vector<int>({Bottom() - Trunc(29 * s.yFactor)}));
    EXPECT_EQ(Count(image, QRect(0, 0, 2000, kTop), Qt::red), 0);
    EXPECT_EQ(Count(image, QRect(0, Bottom() + 1, 2000, 200), Qt::red), 0);
}

// ---- previews ----

TEST_F(VitalSign, PreviewsFollowTheirPairsRules) {
    WriteDataFile("V72.ire", Bytes(5000, [](int i) { return i < 1000 ? 30 : -30; }));
    auto r = OpenPair(0);
    r->GainClick(10);
    r->SpeedClick(0);
    r->DrawPreview();
    // A reference to the view's own picture, not a copy: after the next click it shows the newly
    // drawn preview, and the later checks depend on that.
    const QImage& pr = r->Img_ECG->Picture();
    const int h = pr.height();
    ASSERT_GT(h, 100);
    EXPECT_EQ(pr.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_TRUE(IsColour(pr, 100, h / 2 + 20, Qt::blue)) << "30 x 10 / 15 below the middle";
    r->SpeedClick(2);  // four samples a pixel: sample 1000 at x 250
    EXPECT_TRUE(IsColour(pr, 300, h / 2 - 20, Qt::blue));
    r->Img_ECG->Picture().save(Shot("resp_preview"));

    // The zero line is 10 pixels above the lower edge. Height is value x gain / 10, cut off: 50 at
    // 20 gives 100, 7 at 5 gives 3. The byte 0x9C is -100 as a signed char; it falls outside the
    // picture and is not held on the edge, as the printed strip would do.
    WriteDataFile("V72.spo", Bytes(900, [](int i) {
                      return i < 200 ? 50 : i < 400 ? 7 : static_cast<signed char>(0x9C);
                  }));
    auto p = OpenPair(2);
    QImage& pp = p->Img_ECG->Picture();
    const int ph = pp.height();
    p->GainClick(20);
    EXPECT_TRUE(IsColour(pp, 100, ph - 10 - 100, Qt::red)) << "50 at x2";
    p->GainClick(5);
    EXPECT_TRUE(IsColour(pp, 300, ph - 10 - 3, Qt::red)) << "7 at x0.5";
    p->GainClick(10);
    EXPECT_EQ(Count(pp, QRect(450, 0, 100, ph), Qt::red), 0) << "-100 lies below the image";

    // The preview does not negate these samples: 20 lies 20 pixels below the middle and -20 above
    // it, the opposite of the printed strip.
    WriteDataFile("V72.rsp", Bytes(
                                 900, [](int i) { return i < 200 ? 20 : -20; }, 16));
    auto s = OpenPair(1);
    s->GainClick(10);
    QImage& sp = s->Img_ECG->Picture();
    EXPECT_TRUE(IsColour(sp, 100, sp.height() / 2 + 20, Qt::red));
    EXPECT_TRUE(IsColour(sp, 300, sp.height() / 2 - 20, Qt::red)) << "one sample a pixel";
}

// ---- output ----

TEST_F(VitalSign, APrinterIsTurnedUprightForTheJobAndBackAfterwards) {
    QTemporaryDir out;
    const QString file = out.path() + "/printed.pdf";
    UsePrinterAt300Dpi(file);
    WriteDataFile("V72.ire", Bytes(10000, [](int i) { return i % 60 - 30; }));
    auto d = OpenPair(0);
    // The printer starts in landscape, yet the width is given as 21 cm, the width of the upright
    // sheet. The dialog measures without leaving the printer turned, as the check of the
    // orientation two lines on shows.
    EXPECT_NEAR(d->PaperWidthCm(), 21.0, 0.05);
    EXPECT_TRUE(PrintSettings().paperIsA4);
    EXPECT_EQ(d->JobPrinter().Orientation(), QPageLayout::Landscape);
    d->SpeedClick(2);
    d->BitBtnSelAllClick();
    TMessageBoxRecorder boxes;
    d->BitBtnPrintClick(d->BitBtnPrint);
    // The message after the expectation is evaluated only when it fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text.toStdString();
    EXPECT_EQ(d->JobPrinter().Orientation(), QPageLayout::Landscape);
    const QString info = RunTool("pdfinfo", {file});
    // 595 x 842 points is an upright A4 sheet. 10000 samples at 6.25 mm/s fit on one page, which
    // holds 18000.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595\\.?\\d* x 841\\.?\\d*|595 x 842")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();

    // A printer that cannot begin: the error is shown and the orientation restored.
    d->JobPrinter().Printer()->setOutputFileName(out.path() + "/missing/folder/x.pdf");
    d->BitBtnPrintClick(d->BitBtnPrint);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(d->JobPrinter().Orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(d->BitBtnPrint->isEnabled());
}

// Covers the two refusals before any page is made. Both must show one message and leave the
// buttons usable. One recorder spans both halves, hence the counts 1 and then 2.
TEST_F(VitalSign, NoPrinterAndWrongPaperAreRefused) {
    WriteDataFile("V72.spo", Bytes(1000, [](int) { return 0; }));
    TMessageBoxRecorder boxes;
    {
        auto d = OpenPair(2);
        d->BitBtnSelAllClick();
        // The preview button is used here on purpose: with PDF output not chosen, even a preview
        // needs a printer to take the paper size from.
        d->BitBtnPrintClick(d->BitBtnPreview);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("没有发现任何打印机，请检查是否安装打印机!"));
        EXPECT_TRUE(d->BitBtnPrint->isEnabled() && d->BitBtnPreview->isEnabled());
    }
    UsePrinterOfSize(221, 297);
    auto d = OpenPair(2);
    EXPECT_GT(d->PaperWidthCm(), 22.0);
    d->BitBtnSelAllClick();
    d->BitBtnPrintClick(d->BitBtnPrint);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].Text.startsWith(QStringLiteral("打印纸设置错误")))
        << boxes.Boxes()[1].Text.toStdString();
    EXPECT_TRUE(d->BitBtnPrint->isEnabled());
}

// The first half compares the page layout on both papers, the second prints a single page out of
// several to PDF and reads the text back.
TEST_F(VitalSign, AFourthOfAPageLessOnB5AndPrintingThePageShownWritesOnePage) {
    WriteDataFile("V72.spo", Bytes(30000, [](int i) { return i % 100; }));
    for (const auto& [w, h, strips] :
         std::vector<std::tuple<double, double, int>>{{210, 297, 5}, {182, 257, 4}}) {
        UsePrinterOfSize(w, h);
        auto d = OpenPair(2);
        d->BitBtnSelAllClick();
        TVitalPageArgs a = d->lastPageArgs;
        a.filePath = d->FilePath();
        a.rangeStart = 0, a.rangeStop = 30000, a.sampleCount = 30000;
        a.paperWidthMm = Trunc(d->PaperWidthCm() * 10), a.paperHeightMm = Trunc(d->PaperHeightCm() * 10);
        a.pageCount = d->PageCount();
        TfrmPrnPleth page(a, &d->JobPrinter());
        // Four pixels a millimetre is 40 dots a centimetre, the resolution given to RenderInto.
        // The two must agree, or the page would not fill the image.
        QImage image(a.paperWidthMm * 4, a.paperHeightMm * 4, QImage::Format_RGB32);
        page.RenderInto(image, 40);
        EXPECT_EQ(page.StripsPerPage(), strips);
        // The last strip starts after all the earlier ones: 4 x 1800 = 7200 on A4, 3 x 1500 = 4500
        // on B5. The narrower paper has fewer strips, and shorter ones.
        EXPECT_EQ(page.Layout().stripFirstSample[strips - 1], (strips - 1) * (strips == 5 ? 1800 : 1500));
        EXPECT_EQ(page.Layout().footerY, page.Layout().firstStripTop + strips * page.Layout().stripPitch);
        EXPECT_EQ(page.Layout().stripPitch, Trunc(4.5 * 40));
    }

    // A factory that returns no printer stands for a machine without one; the PDF output below has
    // to work all the same.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    WriteDataFile("V72.ire", Bytes(20000, [](int i) { return i % 60 - 30; }));
    auto d = OpenPair(0);
    d->CheckBoxPrnPDF->setChecked(true);
    d->CheckBoxPrnHint->setChecked(true);
    PrintSettings().PrintHintText = kDefaultPrintHintText;
    d->SpeedClick(0);
    d->BitBtnSelAllClick();
    // At 25 mm/s an A4 page holds 4500 samples, so 20000 need 4.4 pages, counted as 5.
    EXPECT_EQ(d->PageCount(), 5);
    TVitalPageArgs a;
    a.filePath = d->FilePath();
    a.rangeStop = a.sampleCount = 20000;
    a.pageCount = 5;
    auto* page = new TfrmPrnResp(a, &d->JobPrinter());
    // Moves to the second page before printing. The file must then hold one page whose line still
    // says page 2 of 5, so printing one page must not renumber it.
    page->sbnNextClick();
    page->sbnPrintThisClick();
    const QString info = RunTool("pdfinfo", {QString::fromStdString(Pdf("V72_Resp.pdf"))});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    const QString text = RunTool("pdftotext", {"-layout", QString::fromStdString(Pdf("V72_Resp.pdf")), "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("第 2 页 共 5 页"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(kDefaultPrintHintText))) << text.toStdString();
    page->close();
    d->BitBtnExitClick();
}

// Preview of the dialog's range: the page form's image and layout as it
// was shown, then closed.
struct TShownPage {
    QImage image;
    TVitalPageForm::TLayout layout;
};

// The preview is modal, so the click returns only after the page has been closed. The timer fires
// inside that inner event loop, finds the page, takes copies of image and layout and closes it. It
// stops first, so it cannot run a second time on a closing page. If no page appears, the result
// holds a null image, which the callers test for.
TShownPage PreviewOf(TVitalSelectDialog& dialog) {
    TShownPage shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* page = qobject_cast<TVitalPageForm*>(QApplication::activeModalWidget());
        if (!page || !page->isVisible()) return;
        poll.stop();
        shown.image = page->PreviewImage();
        shown.layout = page->Layout();
        page->close();
    });
    poll.start(20);
    dialog.BitBtnPrintClick(dialog.BitBtnPreview);
    return shown;
}

// With nothing measured the paper width is 0, and the page arguments must then fall back to 210 x
// 297 mm. At 12.5 mm/s a page holds 9000 samples, so the whole recording is exactly one page.
TEST_F(VitalSign, APdfPreviewWithoutAPrinterDrawsAnA4Page) {
    WriteDataFile("V72.ire", Bytes(9000, [](int i) { return (i / 3) % 80 - 40; }));
    PrintJob().fhrSeparationText = QStringLiteral("(胎心率不分离)");
    auto d = OpenPair(0);
    EXPECT_EQ(d->PaperWidthCm(), 0.0) << "no printer measured";
    d->CheckBoxPrnPDF->setChecked(true);
    d->SpeedClick(1);
    d->BitBtnSelAllClick();
    d->resize(1200, 600);
    d->show();
    d->grab().save(Shot("resp_select"));
    const TShownPage page = PreviewOf(*d);
    EXPECT_EQ(d->lastPageArgs.paperWidthMm, 210);
    EXPECT_EQ(d->lastPageArgs.paperHeightMm, 297);
    ASSERT_FALSE(page.image.isNull());
    page.image.save(Shot("resp_page"));
    EXPECT_GT(Count(page.image, page.image.rect(), Qt::blue), 1000);
    EXPECT_EQ(page.layout.speedLine, QStringLiteral("走纸速度：12.5毫米/秒(胎心率不分离) 第 1 页 共 1 页"));
    d->BitBtnExitClick();
}

// The page is judged by how much ink lies in bands taken from its own layout: the title above the
// first strip, the footer line, and the space below it, which is blank unless a hint was asked
// for. The thresholds leave room for differences between fonts.
TEST_F(VitalSign, APlethysmogramPageShowsItsTitleAndFooter) {
    WriteDataFile("V72.spo", Bytes(9000, [](int i) { return (i / 2) % 90; }));
    auto d = OpenPair(2);
    d->CheckBoxPrnPDF->setChecked(true);
    d->BitBtnSelAllClick();
    d->GainClick(20);
    const TShownPage page = PreviewOf(*d);
    ASSERT_FALSE(page.image.isNull());
    page.image.save(Shot("pleth_page"));
    EXPECT_GT(Count(page.image, page.image.rect(), Qt::red), 1000);
    EXPECT_EQ(page.layout.speedLine, QStringLiteral("走纸速度：6毫米/秒 第 1 页 共 1 页"));
    const QRect title(0, 0, page.image.width(), page.layout.firstStripTop);
    EXPECT_GT(Count(page.image, title, Qt::black), 500) << "hospital, title and header";
    const QRect footer(0, page.layout.footerY, page.image.width(), 20);
    EXPECT_GT(Count(page.image, footer, Qt::black), 50) << "address and signature line";
    EXPECT_EQ(Count(page.image, QRect(0, page.layout.footerY + 20, page.image.width(), 400), Qt::black), 0)
        << "no hint asked for";
    d->BitBtnExitClick();
}

// Renders one page three times while the switch and the file change: asked for but absent, asked
// for and present, present but not asked for. Then a record without samples is tried.
TEST_F(VitalSign, TheLogoIsDrawnWhenAskedForAndThereAndTheRecordWithoutSamplesKeepsEmptyGrids) {
    WriteDataFile("V72.ire", Bytes(9000, [](int i) { return i % 50 - 25; }));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    TJobPrinter printer;
    TVitalPageArgs a;
    a.filePath = HostFolder() + "/Dat32/Dat/V72.ire";
    a.rangeStop = a.sampleCount = 9000;
    TfrmPrnResp page(a, &printer);
    QImage image(840, 1188, QImage::Format_RGB32);
    // The logo area starts at the default 13 mm left and 9 mm top margins, the latter with 1 mm
    // added, and is 80 x 40 pixels, 3200 in all. More than 2500 red ones are asked for, not all.
    const QRect logoArea(Trunc(13 * 4.0), Trunc(9 * 4.0 + 0.1 * 40), 80, 40);
    PrintJob().printLogo = true;
    page.RenderInto(image, 40);
    EXPECT_EQ(Count(image, logoArea, Qt::red), 0) << "no file, no logo";
    ASSERT_TRUE(logo.save(QString::fromStdString(HostFolder() + "/Korvan.BMP"), "BMP"));
    page.RenderInto(image, 40);
    EXPECT_GT(Count(image, logoArea, Qt::red), 2500);
    PrintJob().printLogo = false;
    page.RenderInto(image, 40);
    EXPECT_EQ(Count(image, logoArea, Qt::red), 0);
    EXPECT_GT(Count(image, image.rect(), Qt::blue), 1000);

    // The page arguments still name a file with 9000 samples. It is the patient record's count of
    // 0 that keeps the wave off, while speed line and page number are still written.
    TPrintPatientInfo empty = PrintJob().Header();
    empty.sampleCount = 0;
    TakeVitalSignPatient(empty, false);
    TfrmPrnResp bare(a, &printer);
    bare.RenderInto(image, 40);
    EXPECT_EQ(Count(image, image.rect(), Qt::blue), 0);
    EXPECT_EQ(bare.Layout().speedLine, QStringLiteral("走纸速度：6.25毫米/秒 第 1 页 共 1 页"));
}

}  // namespace vitalsign

// ---- maternal ECG ----

namespace vitalsign {

// The trace colour, darker than Qt::green, which the grid tests use for light lines, so the two
// can be told apart by an exact comparison.
const QColor kEcgGreen(0, 128, 0);

// Words are appended in the machine's own byte order, as a program that reads the file straight
// into int32_t variables would find them.
std::string Int32s(std::initializer_list<int32_t> words) {
    std::string bytes;
    for (int32_t w : words) bytes.append(reinterpret_cast<const char*>(&w), 4);
    return bytes;
}

std::string Words(int n, const std::function<int(int)>& sample) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        const int16_t v = static_cast<int16_t>(sample(i));
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    return bytes;
}

// A headed file: version, rate, third word, kind, then the samples.
std::string Headed(int version, int rate, int third, int n, const std::function<int(int)>& sample) {
    // The head is 16 bytes with the kind fixed at 3, so 1000 samples give a file of 2016 bytes.
    // The third word is a parameter because a wrong one makes the file count as not headed.
    return Int32s({version, rate, third, 3}) + Words(n, sample);
}

class Ecg : public VitalSign {
protected:
    // The ECG header and speed index are global, and opening a dialog can rewrite both from the
    // file it finds. They start here as version 1 at 500 Hz with speed 2.
    void SetUp() override {
        VitalSign::SetUp();
        ecgHeader() = TECGDataHeader{1, 500, 0, 0, 0, 0, 0, 0};
        PrintSettings().ECGSpeed = 2;
    }
};

// The kind of file is found from its content and size. The kind decides the rate, the size of a
// sample and the speeds on offer, and a wrong guess would stretch the whole trace. The cases stand
// on both sides of the limits between the kinds.
TEST_F(Ecg, TheFileIsReadByItsClassAndOffersTheSpeedsOfItsRate) {
    struct TCase {
        const char* name;
        std::string bytes;  // empty: no file
        const char* config;
        int kind, rate, samples;
        bool g250, g500;
        int index;
        const char* seconds;  // after 选择全部, "" when nothing can be chosen
        const char* pages;
        const char* savedSpeed;
    };
    const auto flat = [](int) { return 0; };
    // A refused head is read as raw 16-bit samples: 2016 bytes give 1008 at 500 Hz. With a leading
    // count of 3750, sizes 3734 and 3752 pass as a byte file and 3733 and 3753 do not. The
    // shortfall allowed is not a flat 16, since 9025 with 9004 bytes passes. Byte files run at 90
    // a second: 3730 / 90 is 41 s. The 50000 raw samples need three pages of 18000.
    const std::vector<TCase> cases = {
        {"headed 250 Hz", Headed(3, 250, 2, 1000, flat), "[OnlyECG]\nECGSpeed=0\n", 3, 250, 1000, true, false, 2,
         "4", "1", "2"},
        {"third word 5 is not a version-3 head", Headed(3, 250, 5, 1000, flat), "", 2, 500, 1008, false, true, 2,
         "2", "1", "2"},
        {"3750 counted, 3734 bytes", Int32s({3750}) + std::string(3730, '\0'), "", 1, 90, 3730, false, false, 4,
         "41", "1", "<none>"},
        {"3750 counted, 3752 bytes", Int32s({3750}) + std::string(3748, '\0'), "", 1, 90, 3748, false, false, 4,
         "41", "1", "<none>"},
        {"3750 counted, 3733 bytes", Int32s({3750}) + std::string(3729, '\0'), "", 2, 500, 1866, false, true, 2,
         "3", "1", "2"},
        {"3750 counted, 3753 bytes", Int32s({3750}) + std::string(3749, '\0'), "", 2, 500, 1876, false, true, 2,
         "3", "1", "2"},
        {"raw 100000 bytes", Words(50000, [](int) { return 28; }), "", 2, 500, 50000, false, true, 2, "100", "3",
         "2"},
        {"byte file", Int32s({9025}) + std::string(9000, '\x05'), "", 1, 90, 9000, false, false, 4, "100", "1",
         "<none>"},
        {"short, not headed", std::string(50, '\0'), "[OnlyECG]\nECGSpeed=1\n", 0, 0, 0, false, false, 4, "0",
         "1", "1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.config);
        WriteDataFile("V72.ecg", c.bytes);
        // Opening the dialog changes this header, so each case starts from the same one; otherwise
        // the kind found in one case could carry over into the next.
        ecgHeader() = TECGDataHeader{1, 500, 0, 0, 0, 0, 0, 0};
        {
            TfrmSelECG d;
            EXPECT_EQ(d.DataKind(), c.kind);
            EXPECT_EQ(d.SampleRate(), c.rate);
            EXPECT_EQ(d.SampleCount(), c.samples);
            EXPECT_EQ(!d.GroupBoxECG250->isHidden(), c.g250);
            EXPECT_EQ(!d.GroupBoxECG500->isHidden(), c.g500);
            EXPECT_EQ(PrintSettings().ECGSpeed, c.index);
            if (c.g250) EXPECT_TRUE(d.RadioButton250_25->isChecked());
            if (c.g500) EXPECT_TRUE(d.RadioButton25mm->isChecked());
            d.BitBtnSelAllClick();
            EXPECT_EQ(d.EditPrnTime->text().toStdString(), c.seconds);
            EXPECT_EQ(d.EditPrnPage->text().toStdString(), c.pages);
            EXPECT_EQ(d.BitBtnPrint->isEnabled(), c.samples > 0);
        }
        // Read after the dialog is gone, as closing writes the speed. Byte files and unknown ones
        // use the fixed index 4, which must not reach the configuration: it stays absent, or keeps
        // the 1 that was stored.
        EXPECT_EQ(ConfigValue("OnlyECG", "ECGSpeed"), c.savedSpeed);
    }
}

// Without a file there is nothing to classify, so kind 3 and 250 Hz from the header stay in force
// and decide which speed group is visible.
TEST_F(Ecg, AMissingFileKeepsTheHostsKindAndRateAndTheSpeedHandlersSetTheModuleIndex) {
    ecgHeader() = TECGDataHeader{3, 250, 0, 3, 0, 0, 0, 0};
    TfrmSelECG d;
    EXPECT_EQ(d.SampleCount(), 0);
    EXPECT_FALSE(d.GroupBoxECG250->isHidden());
    EXPECT_TRUE(d.GroupBoxECG500->isHidden());
    EXPECT_EQ(d.GroupBoxECG250->title(), QStringLiteral("心电速度"));
    EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("心电增益"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("心电图选择"));
    const std::pair<QRadioButton*, int> radios[] = {{d.RadioButton250_50, 1}, {d.RadioButton250_12, 3},
                                                    {d.RadioButton100mm, 0},  {d.RadioButton50mm, 1},
                                                    {d.RadioButton25mm, 2},   {d.RadioButton250_25, 2}};
    // Buttons of the hidden group are clicked as well, since a click works on a hidden button.
    // Both groups share one index: 0 is 100 mm/s, 1 is 50, 2 is 25 and 3 is 12.5; 250 Hz has no 0.
    for (const auto& [radio, index] : radios) {
        radio->click();
        EXPECT_EQ(PrintSettings().ECGSpeed, index) << radio->objectName().toStdString();
    }
    EXPECT_EQ(Count(d.Img_ECG->Picture(), d.Img_ECG->Picture().rect(), kEcgGreen), 0) << "the preview stays black";
}

// Version 3 samples are drawn upward and divided by 16: 160 at x1 is 10 pixels, at x0.5 it is 5.
// Raw samples have 28 taken off and are drawn downward undivided: 188 - 28 is 160 pixels below the
// middle.
TEST_F(Ecg, ThePreviewRisesForVersionThreeAtASixteenthAndFallsForRawSamples) {
    WriteDataFile("V72.ecg", Headed(3, 500, 0, 20000, [](int) { return 160; }));
    {
        TfrmSelECG d;
        d.GainClick(10);
        const QImage& p = d.Img_ECG->Picture();
        const int h = p.height();
        EXPECT_TRUE(IsColour(p, 200, h / 2 - 10, kEcgGreen));
        d.GainClick(5);
        EXPECT_TRUE(IsColour(p, 200, h / 2 - 5, kEcgGreen));
        EXPECT_EQ(Count(p, QRect(0, h / 2, p.width(), h / 2), kEcgGreen), 0);
        p.save(Shot("ecg_preview"));
    }
    WriteDataFile("V72.ecg", Words(20000, [](int) { return 188; }));
    ecgHeader() = TECGDataHeader{1, 500, 0, 0, 0, 0, 0, 0};  // as the export sets it for the next job
    TfrmSelECG raw;
    raw.GainClick(10);
    const QImage& p = raw.Img_ECG->Picture();
    ASSERT_LT(p.height() / 2 + 160, p.height());
    ASSERT_LT(p.height() / 2 + 160, p.height());
    EXPECT_TRUE(IsColour(p, 200, p.height() / 2 + 160, kEcgGreen));
}

// The ECG page of a header and speed, on A4 or B5, at 40 dots a cm.
struct TEcgPageCase {
    const char* name;
    TECGDataHeader header;
    int speedIndex;
    bool a4;
    int samplesPerStrip;
    int markEvery;  // samples
    const char* labels[3];
};

// Samples in a strip are its length / speed x rate: 180 / 100 x 500 = 900, 150 / 12.5 x 250 =
// 3000, 180 / 9 x 90 = 1800. The step between marks depends on the speed too: 1 s, 2 s and 3 s,
// which are 500, 500 and 270 samples.
TEST_F(Ecg, StripsHoldTheirSecondsAndAreMarkedByRateAndSpeed) {
    const TEcgPageCase cases[] = {
        {"500 Hz at 100 mm/s on A4", {2, 500, 0, 2, 0, 0, 0, 0}, 0, true, 900, 500, {"1", "2", "3"}},
        {"250 Hz at 12.5 mm/s on B5", {3, 250, 0, 3, 0, 0, 0, 0}, 3, false, 3000, 500, {"2", "4", "6"}},
        {"byte file at 9 mm/s on A4", {0, 90, 0, 1, 0, 0, 0, 0}, 4, true, 1800, 270, {"3", "6", "9"}},
    };
    WriteDataFile("e.ecg", Headed(3, 500, 0, 20000, [](int) { return 0; }));
    for (const TEcgPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The page takes kind and rate from the global header and not from the file, so one file
        // of zeros serves all three cases. The header and the settings must be set before the page
        // is built and drawn.
        ecgHeader() = c.header;
        PrintSettings().ECGSpeed = c.speedIndex;
        PrintSettings().paperIsA4 = c.a4;
        TJobPrinter printer;
        TVitalPageArgs a;
        a.filePath = HostFolder() + "/Dat32/Dat/e.ecg";
        a.rangeStop = a.sampleCount = 20000;
        TfrmPrnECG page(a, &printer);
        QImage image(840, 1188, QImage::Format_RGB32);
        page.RenderInto(image, 40);
        EXPECT_EQ(page.Layout().stripFirstSample[1] - page.Layout().stripFirstSample[0], c.samplesPerStrip);
        EXPECT_EQ(page.StripsPerPage(), c.a4 ? 5 : 4);

        // The marks of one strip from the range start, compared with their labels drawn alone.
        constexpr double kDpc = 100;
        constexpr int left = 50, top = 100;
        QImage strip(2000, 700, QImage::Format_RGB32);
        strip.fill(Qt::white);
        TWaveStrip s;
        s.filePath = a.filePath;
        s.left = left;
        s.right = left + (c.a4 ? 1800 : 1500);
        s.top = top;
        s.xStep = page.XStep(kDpc);
        s.yFactor = page.YFactor(kDpc);
        s.sampleCount = 20000;
        {
            QPainter painter(&strip);
            TPageCanvas canvas(painter, kDpc, kDpc, false);
            DrawStrip(canvas, page.StripStyle(), s);
        }
        const int bottom = top + 400;
        for (int m = 1; m <= 3; ++m) {
            const int pos = m * c.markEvery;
            // The fastest case has 900 samples in its strip, so only its first mark, at 500, fits;
            // the other two cases reach all three.
            if (pos > Trunc((s.right - s.left) / s.xStep)) break;
            const int x = Trunc(left + pos * s.xStep + 0.2 * kDpc), y = Trunc(bottom + 0.05 * kDpc);
            // The label is drawn alone on a second image with the same font size at the same
            // place, and the two areas are compared pixel by pixel. This tells a 2 from a 3
            // without reading text and does not depend on which font is installed.
            QImage label(strip.size(), QImage::Format_RGB32);
            label.fill(Qt::white);
            {
                QPainter painter(&label);
                TPageCanvas canvas(painter, kDpc, kDpc, false);
                canvas.SetFontSize(8);
                canvas.TextOut(x, y, QString::fromLatin1(c.labels[m - 1]));
            }
            const QRect area(x, y, 40, 40);
            EXPECT_EQ(strip.copy(area), label.copy(area)) << "label " << c.labels[m - 1];
        }
        const int firstMarkX = Trunc(left + c.markEvery * s.xStep);
        EXPECT_EQ(Count(strip, QRect(left + 5, bottom + 3, firstMarkX - left - 40, 40), Qt::black), 0)
            << "no mark before the first second";
    }
    // The setting is global and the B5 case changes it, so it is put back to A4 for the tests that
    // follow.
    PrintSettings().paperIsA4 = true;
}

// Takes its drawing helpers from Strip and does not run the SetUp of Ecg, so its tests set the
// global ECG header and speed themselves where they need them.
class EcgStrip : public Strip {};

// The same jump to 1000 in samples 100 to 199 is drawn under both scales. At half a pixel a sample
// it covers x 50 to 99. Raw, it would lie 972 x 0.232 mm away, about 225 mm, and such samples are
// left out, not held on the edge as respiration is. Under version 3 it is 14.5 mm, 145 pixels.
TEST_F(EcgStrip, ARawThousandLeavesAGapAndAVersionThreeThousandIsDrawnOneAndAHalfCentimetresUp) {
    WriteDataFile("r.ecg", Words(2000, [](int i) { return i >= 100 && i < 200 ? 1000 : 28; }));
    ecgHeader() = TECGDataHeader{0, 500, 0, kEcgHeaderless, 0, 0, 0, 0};
    PrintSettings().ECGSpeed = 2;
    TJobPrinter printer;
    TVitalPageArgs a;
    a.gain = 10;
    TfrmPrnECG page(a, &printer);
    TWaveStrip s;
    s.filePath = HostFolder() + "/Dat32/Dat/r.ecg";
    s.left = kLeft;
    s.right = kLeft + 1800;
    s.top = kTop;
    s.xStep = page.XStep(kDpc);  // 0.5 px a sample at 25 mm/s
    s.yFactor = page.YFactor(kDpc);
    s.sampleCount = 2000;
    Draw(page.StripStyle(), s);
    const int centre = kTop + 200;
    EXPECT_EQ(RowsIn(kLeft + 25, kEcgGreen), std::vector<int>({centre})) << "28 less 28 on the centre line";
    EXPECT_EQ(Count(image, QRect(kLeft + 51, 0, 48, 700), kEcgGreen), 0) << "972 x 0.232 mm is far outside";
    EXPECT_GT(Count(image, QRect(kLeft + 101, centre, 20, 1), kEcgGreen), 5) << "the trace goes on after the gap";

    WriteDataFile("h.ecg", Headed(3, 500, 0, 2000, [](int i) { return i >= 100 && i < 200 ? 1000 : 0; }));
    ecgHeader() = TECGDataHeader{3, 500, 0, kEcgHeaded, 0, 0, 0, 0};
    s.filePath = HostFolder() + "/Dat32/Dat/h.ecg";
    // The vertical factor depends on the version in the global header, which has just changed, so
    // it has to be asked for again; the old one would draw the wave off the strip.
    s.yFactor = page.YFactor(kDpc);
    Draw(page.StripStyle(), s);
    EXPECT_EQ(RowsIn(kLeft + 75, kEcgGreen), std::vector<int>({centre - 145})) << "1000 x 0.0145 mm upward";
    image.save(Shot("ecg_strip"));
}

TEST_F(EcgStrip, OnThePdfCanvasAnEighteenCentimetreStripEndsOnAHeavyMillimetreLine) {
    TTestRecording ctg(100);
    ctg.options.ecgGridColor1 = 0x0000FF;  // heavy: red
    ctg.options.ecgGridColor2 = 0x00FF00;  // light: green
    TakeJobRecords(ctg.options, ctg.patient);
    const double dpc = 793.0 / 21;
    const int left = 10;
    TWaveStrip s;
    s.left = left;
    s.right = Trunc(left + 18 * dpc);
    ASSERT_EQ(s.right - s.left, 679);
    s.top = 20;
    s.withWave = false;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPageCanvas canvas(painter, dpc, dpc, false);
        DrawStrip(canvas, TfrmPrnECG::Row().strip, s);
    }
    const int y = 20 + 75;
    EXPECT_TRUE(IsColour(image, left + 679, y, Qt::red)) << "line 180: 179 whole millimetres moved to 180";
    EXPECT_TRUE(IsColour(image, left + 678, y, Qt::red)) << "the right border";
    EXPECT_TRUE(IsColour(image, left + 675, y, Qt::green)) << "line 179";
    EXPECT_TRUE(IsColour(image, left + 660, y, Qt::red)) << "line 175";
    EXPECT_TRUE(IsColour(image, left + 100, 20 + Trunc(40 * dpc * 0.1), Qt::black)) << "the 41st row line";
    EXPECT_FALSE(IsColour(image, left + 100, 20 + Trunc(40 * dpc * 0.1) + 1, Qt::black));
}

// Draws the first page of a long recording. At 25 mm/s and 500 Hz a strip holds 3600 samples, so
// the fifth starts at 14400. The line says 1 of 1 although the selection needs more, because the
// page count in the arguments was left as it was.
TEST_F(Ecg, AnEcgPageShowsItsTitleSpeedAndStrips) {
    WriteDataFile("V72.ecg", Words(50000, [](int i) { return 28 + (i % 500 < 25 ? (i % 500) * 3 : (i % 500) / 50); }));
    TfrmSelECG d;
    d.GainClick(10);
    d.BitBtnSelAllClick();
    TVitalPageArgs a = d.lastPageArgs;
    a.filePath = d.FilePath();
    a.rangeStop = a.sampleCount = d.SampleCount();
    a.gain = 10;
    TJobPrinter printer;
    TfrmPrnECG page(a, &printer);
    QImage image(840, 1188, QImage::Format_RGB32);
    page.RenderInto(image, 40);
    image.save(Shot("ecg_page"));
    EXPECT_EQ(page.Layout().speedLine, QStringLiteral("走纸速度：25毫米/秒 第 1 页 共 1 页"));
    EXPECT_EQ(page.Layout().stripFirstSample[4], 4 * 3600);
    EXPECT_GT(Count(image, image.rect(), kEcgGreen), 2000);
}

// ---- blood-pressure list ----

class Nibp : public VitalSign {
protected:
    // The list needs a readable start time, from which the time of each result is worked out, and
    // an empty result store, since that store is shared between tests. The patient record is
    // copied, changed and handed over again.
    void SetUp() override {
        VitalSign::SetUp();
        TPrintPatientInfo p = PrintJob().Header();
        std::strcpy(p.startTime, "8:00:00");
        TakeVitalSignPatient(p, false);
        NibpState() = TNibpState{};
    }
    // n results, systolic 121, 100, 0 in turn, one a minute from the start.
    static void Give(int n) {
        // Room for at least one result is kept, so data() points at a real record even when n is
        // 0.
        std::vector<TNIBPResult> results(static_cast<size_t>(std::max(n, 1)));
        for (int i = 0; i < n; ++i) {
            TNIBPResult& r = results[static_cast<size_t>(i)];
            // 75 samples make one minute, so result i is i minutes after 8:00:00. Temperatures are
            // in tenths: 368 is shown as 36.8.
            r.sample = 75 * i;
            const int16_t systolic[3] = {121, 100, 0};
            r.systolic = systolic[i % 3];
            r.diastolic = 80, r.mean = 95, r.pulseRate = 88, r.spo2 = 98, r.respRate = 18;
            r.temperature1 = 368, r.temperature2 = 371;
        }
        const TNIBPDataHeader h{n, 1, 0, 0, 0};
        const TPrintPatientInfo p = PrintJob().Header();
        TakeNIBPData(&p, &h, results.data(), nullptr);
    }
    // Page page of results first..last at 100 dots a cm.
    static QImage PageImage(TfrmPrnNIBP& page, int pageIndex = 0) {
        // The page is drawn once before the first click on next, because it learns its rows per
        // page and page count while drawing. It is then drawn again after each step, and the last
        // drawing is returned.
        QImage image(2100, 2970, QImage::Format_RGB32);
        page.RenderInto(image, 100);
        for (int i = 0; i < pageIndex; ++i) {
            page.sbnNextClick();
            page.RenderInto(image, 100);
        }
        return image;
    }
    // Where the ink of a number drawn at x offset mm starts, as the page's font draws it.
    static int InkOffset(const QString& text, double mm) {
        // A glyph has some blank space before its ink, which depends on the font. Measuring the
        // same text with the same font gives an offset that includes it, so the table test needs
        // no font-dependent numbers. Ten pixels are one millimetre.
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            TPageCanvas c(painter, 100, 100, false);
            c.SetFontName(QStringLiteral("宋体"));
            c.SetFontSize(10);
            c.TextOut(Trunc(mm * 10), 10, text);
        }
        return LeftmostDark(image, image.rect());
    }
    static int LeftmostDark(const QImage& image, QRect area) {
        // Goes column by column from the left and stops at the first one with a dark pixel. The
        // limit of 128 skips the pale edge of smoothed glyphs. An area without ink gives -1.
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 128) return x;
        return -1;
    }
};

TEST_F(Nibp, TheGridListsTheResultsAndTheUnitRewritesOnlyThePressures) {
    Give(30);
    TfrmSelNIBP d;
    const TNibpResultModel& m = d.Model();
    EXPECT_EQ(m.rowCount(), 30);
    EXPECT_EQ(d.LabelTotal->text(), QStringLiteral("共有30次血压结果列表"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("选择打印血压列表"));
    EXPECT_EQ(m.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("血氧饱和度"));
    const QStringList first{"1", "8:00:00", "121", "80", "95", "88", "98", "18", "36.8", "37.1"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(m.Cell(0, c), first[c]) << c;
    EXPECT_EQ(m.Cell(29, 1), "8:29:00");
    EXPECT_EQ(m.data(m.index(3, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    EXPECT_EQ(d.StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(d.StringGrid1->columnWidth(6), 100);

    // The spy is attached after the dialog is built, so it counts just the change of unit. The
    // signal has to cover columns 2 to 4, the pressures; a wider one would make the view redraw
    // times and temperatures that stay the same.
    QSignalSpy changed(&d.Model(), &QAbstractItemModel::dataChanged);
    d.ComboBoxUnit->setCurrentIndex(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), m.index(0, 2));
    EXPECT_EQ(changed[0][1].toModelIndex(), m.index(29, 4));
    EXPECT_EQ(m.Cell(0, 2), "16.1");
    EXPECT_EQ(m.Cell(1, 2), "13.3");
    EXPECT_EQ(m.Cell(2, 2), "0.0");
    // 80 mmHg is 10.67 kPa, yet 10.6 is expected where plain rounding would give 10.7. This pins
    // down the conversion as it is done, and a more exact factor would change printed figures.
    EXPECT_EQ(m.Cell(0, 3), "10.6");
    EXPECT_EQ(m.Cell(0, 8), "36.8");
    EXPECT_EQ(d.UnitFlag(), 1);
    d.show();
    d.grab().save(Shot("nibp_select"));
}

// A stored 5 is treated as the second unit. As the user did not touch the box, the 5 itself must
// be written back and not the box's index 1. The margin is different: 70 is brought to 50 and
// stored so.
TEST_F(Nibp, AStoredUnitOfFiveOpensInKpaAndIsWrittenBackAsFive) {
    WriteConfig("[SystemConfig]\nBPUnit=5\n[PrintPage]\nCTGLeftSize=70\n");
    Give(3);
    {
        TfrmSelNIBP d;
        EXPECT_EQ(d.ComboBoxUnit->currentIndex(), 1);
        EXPECT_EQ(d.Model().Cell(0, 2), "16.1");
        EXPECT_EQ(d.UpDownLeft->value(), 50) << "a margin past the bound shows the bound";
    }
    EXPECT_EQ(ConfigValue("SystemConfig", "BPUnit"), "5");
    EXPECT_EQ(ConfigValue("PrintPage", "CTGLeftSize"), "50");
}

// The recorder has to exist before the dialog, because the message comes while the dialog is being
// built. One message is shown for the whole list, not one for each result.
TEST_F(Nibp, AnUnreadableMonitoringStartIsShownAndLeavesOnlyTheTimesEmpty) {
    TPrintPatientInfo p = PrintJob().Header();
    std::strcpy(p.startTime, "late");
    TakeVitalSignPatient(p, false);
    Give(2);
    TMessageBoxRecorder boxes;
    TfrmSelNIBP d;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes().front().Text.contains("late"));
    EXPECT_EQ(d.Model().Cell(1, 1), "");
    EXPECT_EQ(d.Model().Cell(1, 2), "100");
    EXPECT_EQ(d.Model().Cell(1, 9), "37.1");
}

// The start is chosen below the stop. The fields keep the order of choice, 10 and 3, and the page
// receives 3 to 10. Row 3 is the third result: 8:02:00 with systolic 0, which is printed as a
// value and not left blank.
TEST_F(Nibp, RangesAreOrderedClampedAndPrintedToPdf) {
    WriteConfig("[PrintPage]\nPrintType=1\n");
    Give(12);
    TfrmSelNIBP d;
    EXPECT_FALSE(d.ButtonPrint->isEnabled());
    d.StringGrid1->setCurrentIndex(d.Model().index(9, 0));
    d.ButtonStartClick();
    d.StringGrid1->setCurrentIndex(d.Model().index(2, 0));
    d.ButtonStopClick();
    EXPECT_EQ(d.EditStart->text(), "10");
    EXPECT_EQ(d.EditStop->text(), "3");
    ASSERT_TRUE(d.ButtonPrint->isEnabled());
    d.ButtonPrintClick(d.ButtonPrint);
    EXPECT_EQ(d.lastPageArgs.rangeStart, 3);
    EXPECT_EQ(d.lastPageArgs.rangeStop, 10);
    EXPECT_EQ(d.lastPageArgs.paperHeightMm, 297);
    const QString pdf = QString::fromStdString(Pdf("V72_BP.pdf"));
    const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.contains(QRegularExpression("\\n\\s*3\\s+8:02:00\\s+0\\s+80\\s+95\\s+88\\s+98\\s+18\\s+36\\.8\\s+37\\.1")))
        << text.toStdString();
    EXPECT_FALSE(text.contains("8:10:00")) << "row 11 is outside the range";
    EXPECT_TRUE(text.contains("(mmHg)"));

    // An empty list can still be printed: the range is 1 to 0, which holds no rows, and one page
    // with the column titles comes out. It goes to the same file name, so the text is read again
    // afterwards.
    NibpState() = TNibpState{};
    TfrmSelNIBP empty;
    EXPECT_EQ(empty.Model().rowCount(), 1) << "one empty row";
    EXPECT_EQ(empty.LabelTotal->text(), QStringLiteral("共有0次血压结果列表"));
    empty.ButtonAllClick();
    empty.ButtonPrintClick(empty.ButtonPrint);
    EXPECT_EQ(empty.lastPageArgs.rangeStart, 1);
    EXPECT_EQ(empty.lastPageArgs.rangeStop, 0);
    EXPECT_EQ(empty.lastPageCount, 1);
    const QString emptyText = RunTool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(emptyText.contains("(P:1/1)")) << emptyText.toStdString();
    EXPECT_TRUE(emptyText.contains(QStringLiteral("收缩压"))) << emptyText.toStdString();
}

TEST_F(Nibp, ThePaperIsMeasuredByEachRequestWithItsOwnBounds) {
    QTemporaryDir out;
    struct TCase {
        double w, h;
        bool accepted, a4;
    };
    const TCase cases[] = {{210, 297, true, true}, {182, 257, true, false}, {221, 297, false, false}};
    Give(3);
    TfrmSelNIBP d;
    d.ButtonAllClick();
    for (const TCase& c : cases) {
        const QString file = out.path() + QString("/p%1.pdf").arg(c.w);
        // Replaced while the dialog is open, to show that the paper is measured at each print
        // request and not once at the start. Case and file name are captured by copy, because the
        // factory outlives this pass of the loop.
        TJobPrinter::SetFactory([c, file] {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            // ExactMatch keeps the size as given. A looser policy could take a nearby standard
            // size instead, and the test would then measure another paper.
            p->setPageSize(QPageSize(QSizeF(c.w, c.h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            return p;
        });
        TMessageBoxRecorder boxes;
        // Cleared so that a width left from the case before cannot satisfy the check.
        d.lastPageArgs = {};
        d.ButtonPrintClick(d.ButtonPrint);
        EXPECT_EQ(boxes.Boxes().empty(), c.accepted) << c.w;
        EXPECT_EQ(QFile::exists(file), c.accepted) << c.w;
        EXPECT_TRUE(d.ButtonPrint->isEnabled());
        if (c.accepted) {
            EXPECT_EQ(PrintSettings().paperIsA4, c.a4) << c.w;
            EXPECT_NEAR(d.lastPageArgs.paperWidthMm, c.w, 1) << c.w;
        } else {
            EXPECT_TRUE(boxes.Boxes().front().Text.contains(QStringLiteral("打印纸设置错误")));
        }
    }
}

// How many rows fit depends on the font, so the number is read from a first drawing and the ranges
// are built from it: exactly one page full, then one row more, which must give a second page
// holding a single row.
TEST_F(Nibp, PagesHoldTheirRowsAndTheTableStandsTwoCentimetresIn) {
    Give(200);
    TJobPrinter printer;
    TNibpPageArgs a;
    a.rangeStart = 1;
    a.rangeStop = 200;
    TfrmPrnNIBP probe(a, &printer);
    QImage image = PageImage(probe);
    const int perPage = probe.Layout().rowsPerPage;
    ASSERT_GT(perPage, 20);
    // Integer division that rounds up: with 40 rows a page, 239 / 40 gives 5 pages for 200
    // results.
    EXPECT_EQ(probe.PageCount(), (200 - 1 + perPage) / perPage);

    a.rangeStop = perPage;
    TfrmPrnNIBP exact(a, &printer);
    PageImage(exact);
    EXPECT_EQ(exact.PageCount(), 1);
    a.rangeStop = perPage + 1;
    TfrmPrnNIBP more(a, &printer);
    PageImage(more, 1);
    EXPECT_EQ(more.PageCount(), 2);
    EXPECT_EQ(more.Layout().rowsDrawn, 1);
    EXPECT_EQ(more.Layout().pageMark, "(P:2/2)");
    TfrmPrnNIBP shown(a, &printer);
    PageImage(shown);
    EXPECT_EQ(shown.findChild<QLabel*>("lblPaper")->text(), "1/2") << "the preview shows the count its page found";

    // Numbers 9, 10 and 100 start 4.5, 3 and 2 mm from the table's left edge.
    a.rangeStart = 90;
    a.rangeStop = 120;
    TfrmPrnNIBP late(a, &printer);
    image = PageImage(late);
    // A reference into the layout of this page, which the lambdas below also use for the later
    // pages. That holds because they have the same paper, margins and font. The lambdas likewise
    // refer to image, so they measure whichever page was assigned to it last.
    const TfrmPrnNIBP::TLayout& l = late.Layout();
    const int margin = Trunc(13 * 10.0);
    EXPECT_EQ(l.tableLeft, margin + 200) << "on A4 the table is 2 cm right of the margin";
    // The first two row heights belong to the table's heading, so result q of the page starts at
    // the third. With the range starting at 90, q 10 is number 100.
    const auto rowTop = [&](int q) { return l.tableTop + (2 + q) * l.rowHeight; };
    const auto numberX = [&](int q) {
        // The area begins 2 pixels right of the table's edge and keeps 3 pixels from the row's
        // upper and lower lines; otherwise a rule would be taken for the first ink of the number.
        return LeftmostDark(image, QRect(l.tableLeft + 2, rowTop(q) + 3, 95, l.rowHeight - 6)) - l.tableLeft;
    };
    EXPECT_EQ(numberX(10), InkOffset("100", 2)) << "100";
    EXPECT_EQ(numberX(0), InkOffset("90", 3)) << "90";
    // Makes sure the measurement can tell 2 mm from 3 mm, without which the comparisons around it
    // would prove nothing.
    EXPECT_NE(InkOffset("100", 2), InkOffset("100", 3));
    a.rangeStart = 9;
    TfrmPrnNIBP early(a, &printer);
    image = PageImage(early);
    EXPECT_EQ(numberX(0), InkOffset("9", 4.5)) << "9";
    EXPECT_EQ(numberX(1), InkOffset("10", 3)) << "10";
    a.rangeStart = 100;
    TfrmPrnNIBP hundred(a, &printer);
    image = PageImage(hundred);
    EXPECT_EQ(numberX(0), InkOffset("100", 2)) << "100";
    // The rules: the table's left edge is drawn, the margin's column is not.
    EXPECT_LT(qGray(image.pixel(l.tableLeft, rowTop(1) + 10)), 128);
    EXPECT_EQ(Count(image, QRect(margin, rowTop(0), 150, 5 * l.rowHeight), Qt::black), 0);
    // The footer stays at the margin, rows-per-page + 3 rows below the table top.
    EXPECT_EQ(l.footerY, l.tableTop + (perPage + 3) * l.rowHeight);
    // The text begins at the margin, but its first glyph has some blank space of its own, hence
    // the tolerance of 4 pixels. The footer is not moved in by 2 cm as the table is.
    EXPECT_NEAR(LeftmostDark(image, QRect(0, l.footerY, 600, 30)), margin, 4);
    image.save(Shot("nibp_page"));
}

}  // namespace vitalsign
