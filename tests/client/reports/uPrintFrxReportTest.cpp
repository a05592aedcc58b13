// The page renderer on fixture templates at 37 px/cm: placement, memo texts,
// frames, pictures, the logo, the trace boxes, missing and refused
// templates, the shipped templates, and a page through the test printer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uCtgTraces.h"
#include "uFr3Template.h"
#include "uMessageBoxRecorder.h"
#include "uPdfSinkPrinter.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"

namespace {

// Pixels per centimetre on the test image. Template positions count 37.7953 units to the
// centimetre, so 75.5906 units are 2 cm, or 74 pixels.
constexpr int kScale = 37;

// Wraps the views in a minimal A4 report. The margins are in millimetres, so the default of 10 is
// 1 cm, or 37 pixels. Both texts go in through one arg call, so a percent sign followed by a digit
// inside the views is not taken for a placeholder.
QString Page(const QString& views, const QString& margins = QStringLiteral("LeftMargin=\"10\" TopMargin=\"10\"")) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Name=\"T\">"
                          "<TfrxDataPage Name=\"Data\"/><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
                          "PaperHeight=\"297\" %1>%2</TfrxReportPage></TfrxReport>")
        .arg(margins, views);
}

// Encodes a 20 x 10 image of one colour in memory and returns the bytes of the file, ready to be
// written to disk or put into a template as hex.
QByteArray ImageFile(const char* format, QColor colour) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Pure red has a grey value of 87 and counts as dark, so a pixel that still has the red fill from
// Draw fails a check for a light one.
bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// Compares channel by channel. The tolerance leaves room for the small colour shifts of JPEG.
bool Near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Everything a rendering test needs: a document with 6000 points of record, an empty patient
// dataset, and the renderer set to the test scale. Members are built in the order of their
// declaration, so the message box recorder and the document exist before the renderer and outlive
// it.
struct TRendererRig {
    TRendererRig() : report(*TClientConfig::GetInstance()) {
        report.SetScale(kScale, kScale);
        record.fhrCount = 1;
        record.Baseline(0, 6000, 140);
        record.Tone(0, 6000, 10);
        // Copies the generated heart rate and contraction samples into the document point by
        // point, since the renderer is handed the document and not the record.
        for (int i = 0; i < 6000; ++i) {
            doc.Channels().SetPoint(kChannelFhr1, i, record.fhr[0][static_cast<size_t>(i)]);
            doc.Channels().SetPoint(kChannelToco, i, record.toco[static_cast<size_t>(i)]);
        }
        doc.SetDocWritePos(6000);
        // The field has to be defined before CreateDataSet. No row is added, so a memo bound to
        // this field finds no value until a test appends one.
        TClientDataSet& patient = *doc.CdsPatient();
        patient.FieldDefs().Add(QStringLiteral("name"), ftString, 60);
        patient.CreateDataSet();
    }

    // Writes the template to the same file each time and loads it, so a second call in a test
    // replaces the first template. A failed ASSERT leaves only this function, and the test goes on
    // with whatever is loaded.
    void Load(const QString& xml) {
        const QString path = dir.filePath(QStringLiteral("t.fr3"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml.toUtf8());
        file.close();
        ASSERT_TRUE(report.LoadTemplate(path));
    }

    QImage Draw() {
        // Larger than the paper, which is 777 x 1098 pixels at this scale, so a test can also see
        // what happens beyond the page.
        QImage image(800, 1130, QImage::Format_RGB32);
        // Dots per metre, so 37 pixels per centimetre become 3700. The image then reports the same
        // resolution as the scale the renderer was given.
        image.setDotsPerMeterX(kScale * 100);
        image.setDotsPerMeterY(kScale * 100);
        // The red ground betrays any part that DrawPage does not clear to white.
        image.fill(Qt::red);
        QPainter painter(&image);
        report.DrawPage(painter, &doc);
        return image;
    }

    TMessageBoxRecorder boxes;
    QTemporaryDir dir;
    TBedDocument doc{nullptr, nullptr, nullptr};
    kvtest::TCtgRecord record;
    PrintFrxReport report;
};

TEST(PrintFrxReport, PlacesFramedMemosByMarginsAndBandOffsets) {
    TRendererRig rig;
    // One cm margin, a band 1 cm down, the view 1 cm into the band and 2 cm by 1 cm.
    rig.Load(Page(QStringLiteral("<TfrxMasterData Left=\"0\" Top=\"37.7953\"><TfrxMemoView Left=\"37.7953\" "
                                 "Top=\"37.7953\" Width=\"75.5906\" Height=\"37.7953\" Frame.Typ=\"15\"/>"
                                 "</TfrxMasterData><TfrxLineView Left=\"0\" Top=\"377.953\" Width=\"377.953\" "
                                 "Height=\"0\"/>")));
    const QImage page = rig.Draw();
    // left = trunc(2 cm * 37) = 74, top = 3 cm = 111, right 148, bottom 148.
    EXPECT_TRUE(Dark(page, 74, 130));
    // Frame.Typ 15 asks for all four sides. These probes hit the right, top and bottom edges; the
    // two after them lie one pixel outside the box and in its middle, which has to stay unfilled.
    EXPECT_TRUE(Dark(page, 148, 130));
    EXPECT_TRUE(Dark(page, 100, 111));
    EXPECT_TRUE(Dark(page, 100, 148));
    EXPECT_FALSE(Dark(page, 73, 130));
    EXPECT_FALSE(Dark(page, 100, 130));
    EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::white)) << "the whole page is cleared";
    // The line on the page (no band): from (37, 407) 10 cm across.
    EXPECT_TRUE(Dark(page, 37, 407));
    // 10 cm are 370 pixels, so a line from 37 has its last pixel at 406.
    EXPECT_TRUE(Dark(page, 406, 407));
    EXPECT_FALSE(Dark(page, 37, 420));
}

TEST(PrintFrxReport, FillsMemoTextsFromVariablesFieldsAndClock) {
    TRendererRig rig;
    TFr3View memo;
    // Asks for the text directly, without a template or a page. The memo is shared between calls,
    // so a dataset or field name set further down stays in force for the calls after it.
    auto text = [&](const QString& t) {
        memo.Text = t;
        return rig.report.GetMemoText(memo, &rig.doc);
    };
    rig.report.SetVariable(QStringLiteral("[Page]"), QStringLiteral("2"));
    rig.report.SetVariable(QStringLiteral("[PageTotal]"), QStringLiteral("5"));
    EXPECT_EQ(text(QStringLiteral("[Page]/[PageTotal] [Date]")),
              QStringLiteral("2/5 ") + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    // A placeholder without a variable stays in the text as it is.
    EXPECT_EQ(text(QStringLiteral("[Unset] x")), QStringLiteral("[Unset] x"));
    // Ascending key order: "[A]" is replaced before "[B]".
    rig.report.ClearVariables();
    rig.report.SetVariable(QStringLiteral("[A]"), QStringLiteral("[B]"));
    rig.report.SetVariable(QStringLiteral("[B]"), QStringLiteral("b"));
    // The replacement for [A] brings in [B], whose turn comes later, so the chain runs on to b.
    EXPECT_EQ(text(QStringLiteral("[A]")), QStringLiteral("b"));
    rig.report.SetVariable(QStringLiteral("[A]"), QStringLiteral("a"));
    rig.report.SetVariable(QStringLiteral("[B]"), QStringLiteral("[A]"));
    // Here the chain stops: [B] turns into [A] after the turn of [A] has passed, and the keys are
    // gone through once.
    EXPECT_EQ(text(QStringLiteral("[B]")), QStringLiteral("[A]"));
    // A field of the patient's dataset; the memo's own text while it is empty.
    memo.DataSetName = QStringLiteral("CdsPatient");
    memo.DataField = QStringLiteral("name");
    EXPECT_EQ(text(QStringLiteral("姓名：[A]")), QStringLiteral("姓名：a"));
    rig.doc.CdsPatient()->Append();
    rig.doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
    rig.doc.CdsPatient()->Post();
    // A field value takes the place of the whole memo text, label included, and is not added to
    // it.
    EXPECT_EQ(text(QStringLiteral("姓名：[A]")), QStringLiteral("王芳"));
    // An unknown field name is no error: the memo falls back to its own text, with the variables
    // filled in.
    memo.DataField = QStringLiteral("nofield");
    EXPECT_EQ(text(QStringLiteral("[A]")), QStringLiteral("a"));
}

TEST(PrintFrxReport, RightAlignedMemoWiderThanItsBoxStartsAtTheLeftEdge) {
    TRendererRig rig;
    rig.Load(Page(QStringLiteral("<TfrxMemoView Left=\"0\" Top=\"0\" Width=\"37.7953\" Height=\"37.7953\" "
                                 "Font.Name=\"Tahoma\" Font.Height=\"-20\" HAlign=\"haRight\" "
                                 "Text=\"WWWWWWWWWWWWWWWWWWWW\"/>")));
    const QImage page = rig.Draw();
    int first = -1, last = -1;
    // Looks through the rows of the box, 37 to 73, over the full width of the image, so text that
    // spills out on either side is found too.
    for (int x = 0; x < 800; ++x)
        for (int y = 37; y < 74; ++y)
            if (Dark(page, x, y)) {
                if (first < 0) first = x;
                last = x;
            }
    ASSERT_GE(first, 0) << "some of the text is drawn";
    // Plain right alignment would put the start of such a long text left of the box. It has to
    // begin at the box edge at 37, with a few pixels allowed for the blank space beside the first
    // letter.
    EXPECT_GE(first, 37);
    EXPECT_LT(first, 42);
    // Only as many characters as fit by the width of the first one.
    EXPECT_LE(last, 37 + 37 + 2);
}

TEST(PrintFrxReport, TraceBoxesCountWholeCentimetresAndContinueTheRecord) {
    TRendererRig rig;
    // The placeholders are the top and the width; Tag 1 makes the picture view a trace box.
    const QString box = QStringLiteral("<TfrxPictureView Left=\"0\" Top=\"%1\" Width=\"%2\" Height=\"226.77\" Tag=\"1\"/>");
    rig.Load(Page(box.arg(0).arg(377.953) + box.arg(300).arg(377.953)));
    // Two boxes of 377.953 units are 10 cm each, and the widths are added up.
    EXPECT_EQ(rig.report.GetTraceWidth(), 20);
    rig.report.Trace().SetPaperSpeed(1);
    // Drawing moves the start position forward, so it is set back before each measured run.
    rig.report.Trace().SetStartPos(0);
    rig.report.SetVariable(QStringLiteral("[Page]"), QStringLiteral("3"));
    rig.Draw();
    const int afterTwo = rig.report.Trace().GetStartPos();
    // One box alone covers half of that: the second went on where the first ended.
    rig.Load(Page(box.arg(0).arg(377.953)));
    rig.report.Trace().SetStartPos(0);
    rig.Draw();
    const int afterOne = rig.report.Trace().GetStartPos();
    EXPECT_GT(afterOne, 0);
    EXPECT_EQ(afterTwo, 2 * afterOne);
    rig.Load(Page(box.arg(0).arg(385.512)));  // 10.2 cm
    // 10.2 cm count as 11: a started centimetre is a whole one.
    EXPECT_EQ(rig.report.GetTraceWidth(), 11);
    // Drawing a trace box needs the page number as a number, so text that is not one makes
    // DrawPage throw.
    rig.report.SetVariable(QStringLiteral("[Page]"), QStringLiteral("x"));
    EXPECT_THROW(rig.Draw(), std::runtime_error);
}

TEST(PrintFrxReport, DrawsPicturesAndTheLogo) {
    TRendererRig rig;
    const QString view = QStringLiteral(
        "<TfrxPictureView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"75.5906\" Height=\"75.5906\" Tag=\"%3\" "
        "Picture=\"%4\"/>");
    // A template carries a picture as the hex digits of the complete image file.
    const QString png = QString::fromLatin1(ImageFile("PNG", Qt::blue).toHex());
    const QString jpeg = QString::fromLatin1(ImageFile("JPEG", Qt::green).toHex());
    // The boxes are 2 cm wide and start at 0, 3, 6 and 10 cm, which is 0, 111, 222 and 370 pixels
    // without margins. The LogoImg view has a blue picture of its own, which must not appear in
    // place of a logo file.
    rig.Load(Page(view.arg("P", "0", "0", png) + view.arg("J", "113.386", "0", jpeg) +
                      view.arg("E", "226.772", "0", "") + view.arg("LogoImg", "377.953", "6", png),
                  QStringLiteral("LeftMargin=\"0\" TopMargin=\"0\"")));
    QImage page = rig.Draw();
    EXPECT_TRUE(Near(page.pixelColor(30, 30), Qt::blue));
    EXPECT_TRUE(Near(page.pixelColor(140, 30), Qt::green));
    EXPECT_EQ(page.pixelColor(250, 30), QColor(Qt::white)) << "an empty picture draws nothing";
    EXPECT_EQ(page.pixelColor(400, 30), QColor(Qt::white)) << "no logo file blanks the logo box";

    // The logo: size -15, moved right by the offset only with Tag 6, down whatever the Tag.
    const QString logo = rig.dir.filePath(QStringLiteral("logo.png"));
    QFile file(logo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Red, to tell the logo file from the blue picture stored in the view.
    file.write(ImageFile("PNG", Qt::red));
    file.close();
    rig.report.SetLogo(logo, -15, 0, 0);
    page = rig.Draw();
    // Box from 370 (10 cm) wide 2 cm - 15 units: right = trunc((377.953+60.59)/37.7953*37) = 429.
    EXPECT_TRUE(Near(page.pixelColor(371, 1), Qt::red));
    // The size change works on the height as well: 60.59 units end at pixel 59, so 57 is inside
    // and 62 below is outside.
    EXPECT_TRUE(Near(page.pixelColor(428, 57), Qt::red));
    EXPECT_EQ(page.pixelColor(432, 30), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(400, 62), QColor(Qt::white));
    // The third argument moves the logo down and the fourth moves it right. The probe at (460, 50)
    // tells them apart: exchanged, the logo would start about 72 pixels down, below the probe.
    rig.report.SetLogo(logo, 0, 37, 74);
    page = rig.Draw();
    EXPECT_FALSE(Near(page.pixelColor(380, 20), Qt::red)) << "moved right by 2 cm and down by 1 cm";
    EXPECT_TRUE(Near(page.pixelColor(460, 50), Qt::red));
    rig.report.SetLogo(QStringLiteral("C:\\logo\\a.png"), 0, 0, 0);
    // The path is kept with each backslash doubled, so LogoPath does not return the text that was
    // passed in.
    EXPECT_EQ(rig.report.LogoPath(), QStringLiteral("C:\\\\logo\\\\a.png"));
}

TEST(PrintFrxReport, MissingOrRefusedTemplatesLeaveAWhitePage) {
    TRendererRig rig;
    // A good template is loaded first, to show that the failed load after it also drops the old
    // page: its frame would darken the corner at (37, 37).
    rig.Load(Page(QStringLiteral("<TfrxMemoView Left=\"0\" Top=\"0\" Width=\"300\" Height=\"30\" Text=\"x\" "
                                 "Frame.Typ=\"15\"/>")));
    EXPECT_FALSE(rig.report.LoadTemplate(rig.dir.filePath(QStringLiteral("none.fr3"))));
    ASSERT_FALSE(rig.boxes.Boxes().empty());
    EXPECT_EQ(rig.boxes.Boxes().back().Text, QStringLiteral("Not found print format file！"));
    EXPECT_EQ(rig.boxes.Boxes().back().Caption, QStringLiteral("prompt"));
    const QImage white = rig.Draw();
    EXPECT_EQ(white.pixelColor(37, 37), QColor(Qt::white));
    // This corner lies beyond the paper, so the whole image is cleared even without a template.
    EXPECT_EQ(white.pixelColor(799, 1129), QColor(Qt::white));

    // The file really exists, so the first case cannot be refused merely because its entity leads
    // nowhere.
    const QString secret = rig.dir.filePath(QStringLiteral("secret.txt"));
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("SECRET");
    s.close();
    // In order: an external entity, a memo element that is never closed, well-formed XML with the
    // wrong root, and plain text.
    const QByteArray cases[] = {
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://") + secret.toUtf8() +
            "\">]><TfrxReport><TfrxReportPage><TfrxMemoView Text=\"&e;\"/></TfrxReportPage></TfrxReport>",
        "<TfrxReport><TfrxReportPage><TfrxMemoView Text=\"x\"></TfrxReportPage>",
        "<Other/>",
        "not xml at all",
    };
    for (const QByteArray& xml : cases) {
        TFr3Template result;
        QString error;
        EXPECT_FALSE(ParseFr3Template(xml, result, error)) << xml.constData();
        EXPECT_FALSE(error.isEmpty());
        // A refused template leaves no half-read views behind.
        EXPECT_TRUE(result.Views.empty());
    }
    TFr3Template amp;
    QString error;
    // The references are resolved into characters. A carriage return written as one survives,
    // whereas XML turns a bare one in an attribute into a space.
    ASSERT_TRUE(ParseFr3Template("<TfrxReport><TfrxReportPage><TfrxMemoView Text=\"a &amp; b&#13;\"/>"
                                 "</TfrxReportPage></TfrxReport>",
                                 amp, error));
    EXPECT_EQ(amp.Views.at(0).Text, QStringLiteral("a & b\r"));
}

TEST(PrintFrxReport, EveryShippedTemplateLoads) {
    const QDir folder(QStringLiteral(KV_SOURCE_DIR "/resources/fr3"));
    const QStringList files = folder.entryList({QStringLiteral("*.fr3")}, QDir::Files);
    // An empty list would let the loop below pass without checking a single template.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TFr3Template result;
        QString error;
        // Parses directly rather than through LoadTemplate, so that the parser's message can be
        // shown with the file name.
        EXPECT_TRUE(ParseFr3Template(file.readAll(), result, error)) << name.toStdString() << ": "
                                                                     << error.toStdString();
        EXPECT_FALSE(result.Views.empty()) << name.toStdString();
    }
}

// The shipped scoring page on the test printer at 600 dpi and as a 96-dpi
// image: the PDF holds the texts and its raster matches the image at probes.
TEST(PrintFrxReport, PageThroughTheTestPrinterMatchesTheScreenImage) {
    TRendererRig rig;
    ASSERT_TRUE(rig.report.LoadTemplate(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/BaseAnalyse.fr3")));
    rig.report.SetVariable(QStringLiteral("[HospitalName]"), QStringLiteral("Report Hospital"));
    rig.report.SetVariable(QStringLiteral("[Age]"), QStringLiteral("31"));
    // Set again before the second drawing, so that screen and paper show the same stretch of the
    // record.
    rig.report.Trace().SetStartPos(0);
    const QImage screen = rig.Draw();
    const QString shots = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(shots);
    screen.save(shots + QStringLiteral("/page.png"));

    TPdfSinkPrinter printer(rig.dir.path(), 600);
    ASSERT_TRUE(printer.BeginDoc());
    // Dots per centimetre, cut from 236.22 to 236. Over the 13.8 cm down to the probes this loses
    // about 3 dots, half a pixel at 96 dpi.
    const int cm = static_cast<int>(600 * 0.3937007874);
    // The same renderer goes on to draw for the printer, so the screen image has to be finished
    // before the scale changes.
    rig.report.SetScale(cm, cm);
    rig.report.Trace().SetStartPos(0);
    rig.report.DrawPage(*printer.Painter(), &rig.doc);
    // Closes the job; the PDF is read after this.
    printer.EndDoc();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    const QString pdf = printer.Jobs()[0].File;

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Report Hospital"))) << words.toStdString();
    // The label comes from the template and the number from the [Age] variable, so this also shows
    // that variables reach the printed page.
    EXPECT_TRUE(words.contains(QStringLiteral("年龄：31")));
    EXPECT_TRUE(words.contains(QStringLiteral("电脑分析的结果只供医生参考")));

    QProcess raster;
    const QString prefix = rig.dir.filePath(QStringLiteral("r"));
    // At 96 dpi a centimetre is 37.7953 pixels, so one template unit is one pixel on the paper
    // image.
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, prefix});
    ASSERT_TRUE(raster.waitForFinished(60000));
    const QImage paper(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(paper.isNull());
    // The frame lines of the score grid, within a pixel of the screen's.
    auto darkNear = [](const QImage& image, int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (qGray(image.pixel(x + dx, y + dy)) < 160) return true;
        return false;
    };
    // The grid's second column line, 1 cm margin and 178 units in, in the grid's first row:
    // at 37 px/cm on the screen, at 96 dpi on paper.
    for (const double units : {178.0, 298.0, 418.0}) {
        // For 178 units this gives (211, 509) on the screen and (215, 520) on paper.
        const int screenX = static_cast<int>((37.7953 + units) / 37.7953 * kScale);
        const int screenY = static_cast<int>((37.7953 + 483) / 37.7953 * kScale);
        const int paperX = static_cast<int>(37.7953 + units);
        const int paperY = static_cast<int>(37.7953 + 483);
        EXPECT_TRUE(darkNear(screen, screenX, screenY)) << units;
        EXPECT_TRUE(darkNear(paper, paperX, paperY)) << units;
        // The lines are 120 pixels apart, so 30 to the right has to be blank; a page that is dark
        // all over would fail here.
        EXPECT_FALSE(darkNear(paper, paperX + 30, paperY)) << units;
    }
}

}  // namespace
