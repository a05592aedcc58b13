/*
 * Prints and previews reports from the form and checks what reaches the renderer, the printer and
 * the PDF files. The fixture puts a PDF-writing printer and a recording preview in place of the
 * real ones; the form then plans the pages, and the test renderer keeps the variables and one
 * entry for each page drawn. The tests compare templates, page numbers, trace starts and logo, and
 * read some PDFs back as text. The renderer must be fetched after the form has printed or
 * previewed, because it is reached through a static pointer to the latest one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <set>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientReports.h"
#include "uPdfSinkPrinter.h"
#include "uThreeAnalyseRig.h"
#include "uTestReportRenderer.h"

namespace {

// A preview that records what the form hands it.
class TThreePreview : public QWidget, public IPrintPreview {
public:
    // The form creates the preview through the registry, so this static pointer is how a test gets
    // hold of it.
    TThreePreview() { Last = this; }
    ~TThreePreview() override {
        // Clears the pointer only if it is still its own; a newer preview may have taken it over.
        if (Last == this) Last = nullptr;
    }
    QWidget* Widget() override { return this; }
    void SetPaperName(const QString&) override {}
    void SetPaperSize(double w, double h) override {
        // Converts millimetres to pixels at 96 dpi: 210 x 297 becomes 793 x 1122. The lower limit
        // of 1 keeps the image from being null, which a painter could not draw on.
        Page = QImage(std::max(1, static_cast<int>(w * 96 / 25.4)), std::max(1, static_cast<int>(h * 96 / 25.4)),
                      QImage::Format_RGB32);
        Page.fill(Qt::white);
    }
    QPainter* GetReportCanvas() override {
        // Needs the page image made by SetPaperSize(). The painter stays owned here and the caller
        // gets a plain pointer, valid until ShowFront() or the next call.
        m_Painter = std::make_unique<QPainter>(&Page);
        return m_Painter.get();
    }
    void SetPageNavigationVisible(bool) override {}
    void SetBedDocument(TBedDocument*) override {}
    void SetCloseAfterUpload(bool) override {}
    void SetReportSource(TBedDocument*, IReportPageRenderer*, bool twins, int tracePages, bool figo, int minutes,
                         int rangeStart, int rangeEnd, int kind) override {
        Source = {twins, tracePages, figo, minutes, rangeStart, rangeEnd, kind};
    }
    void sbnPrintClick() override {
        if (OnPrint) OnPrint();
    }
    // Ends painting, which has to happen before the image is replaced or read.
    void ShowFront() override { m_Painter.reset(); }

    // The -1 defaults tell a preview that was never given a source from one given 0, the value the
    // NST test expects for both TracePages and Kind.
    struct {
        bool Twins = false;
        int TracePages = -1;
        bool Figo = false;
        int Minutes = 0, RangeStart = 0, RangeEnd = 0, Kind = -1;
    } Source;
    QImage Page;
    static inline TThreePreview* Last = nullptr;

private:
    // Declared after Page and so destroyed before it; a painter must not outlive the image it
    // draws on.
    std::unique_ptr<QPainter> m_Painter;
};

// Runs the external pdftotext and takes the text from its standard output. If the program is
// missing or needs more than 30 seconds, the result is empty and the caller's contains() check
// fails.
QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Collects the bracketed names in a template, brackets included, because the renderer's variables
// use the same form as keys. The set drops repeats, and an expression such as [A+B] does not
// match. A file that can't be opened fails the test and yields an empty set.
std::set<QString> TemplateNames(const QString& file) {
    QFile f(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/") + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    std::set<QString> names;
    static const QRegularExpression name(QStringLiteral("\\[[A-Za-z][A-Za-z0-9_]*\\]"));
    for (auto it = name.globalMatch(text); it.hasNext();) names.insert(it.next().captured(0));
    return names;
}

QString FileName(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

// Printer and preview are registered globally, so they are set before a test and taken back after
// it. The folder is declared before the printer and is therefore deleted after it.
struct ThreeReport : ::testing::Test {
    void SetUp() override {
        TClientFormRegistry::Register(QStringLiteral("TFrmPrintViewBase"),
                                      [](QWidget*, QWidget*) -> QWidget* { return new TThreePreview; });
        ASSERT_TRUE(jobs.isValid());
        printer = std::make_unique<TPdfSinkPrinter>(jobs.path(), 150);
        SetReportPrinter(printer.get());
    }
    void TearDown() override {
        // The global pointer must go before the fixture destroys the printer it points to. This
        // also runs when the assertion in SetUp() has failed.
        SetReportPrinter(nullptr);
        TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
    }
    QTemporaryDir jobs;
    std::unique_ptr<TPdfSinkPrinter> printer;
};

// A 60-minute FIGO report prints as four jobs: the first page without a
// trace, then strips from 0, 20 and 40 minutes, each numbered of four.
TEST_F(ThreeReport, SixtyMinuteFigoPrintIsFourJobs) {
    // 6000 samples leave room for a 60-minute window of 4500, which begins at 5999 - 4500 = 1499.
    TThreeAnalyseRig rig(6000);
    TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) {
        c.CSTNo = 1;
        c.ThreeAnalyseType = 1;
        c.AnalyseTime = 2;
        c.FIGOLanguage = 1;
    });
    ASSERT_EQ(form.Pages()->currentWidget()->objectName(), QStringLiteral("FIGO"));
    ASSERT_EQ(form.EndPos() - form.StartPos(), 4500);
    form.ImagePrintClick();
    ASSERT_EQ(printer->Jobs().size(), 4u);
    TTestReportRenderer* r = rig.Renderer();
    // The loop indexes four entries, so a wrong count has to stop the test here.
    ASSERT_EQ(r->Drawn.size(), 4u);
    EXPECT_EQ(FileName(r->Drawn[0].Template), QStringLiteral("FIGO_eng.fr3"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->Drawn[static_cast<size_t>(i)].Index, QString::number(i + 1));
        EXPECT_EQ(r->Drawn[static_cast<size_t>(i)].Total, QStringLiteral("4"));
        // 1.35 is the 2 cm/min named in [PaperSpeed] compressed to 67.5%.
        EXPECT_NEAR(r->Drawn[static_cast<size_t>(i)].PaperSpeed, 1.35, 1e-9);
        if (i > 0) {
            EXPECT_EQ(FileName(r->Drawn[static_cast<size_t>(i)].Template), QStringLiteral("FIGOLine.fr3"));
            // Page i shows strip i - 1, as the first page has no trace. With the window at 1499
            // the strips start at 1499, 2999 and 4499.
            EXPECT_EQ(r->Drawn[static_cast<size_t>(i)].TraceStart, form.StartPos() + (i - 1) * 20 * 75);
        }
        EXPECT_EQ(printer->Jobs()[static_cast<size_t>(i)].Title, QStringLiteral("电脑胎儿监护分析报告单"));
    }
    EXPECT_TRUE(r->Drawn[0].Logo.isEmpty());
    EXPECT_EQ(printer->Orientation(), QPageLayout::Portrait);  // given back after every job
    // The rig creates the row with 0, so the 1 comes from printing.
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    EXPECT_EQ(r->Variables[QStringLiteral("[ACC2]")], form.findChild<QLineEdit*>(QStringLiteral("FAcc"))->text());
    EXPECT_EQ(r->Variables[QStringLiteral("[ACC1]")], QStringLiteral("N/A"));
    EXPECT_EQ(r->Variables[QStringLiteral("[PaperSpeed]")], QStringLiteral("2cm/min"));
    // Goes past the recorded variables to the file itself: the value shown on the form must be
    // readable in the printed page.
    const QString first = PdfText(printer->Jobs()[0].File);
    EXPECT_TRUE(first.contains(QStringLiteral("[BL]=") + form.findChild<QLineEdit*>(QStringLiteral("FBL"))->text()))
        << first.toStdString();
}

// An NST print with CSTNo 1: NST templates and ticks, no FIGO values; the
// logo reaches the renderer only through a preview, never with CSTNo 1.
TEST_F(ThreeReport, NstPageTicksAndTheLogo) {
    TThreeAnalyseRig rig(3000);
    TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) {
        c.CSTNo = 0;
        c.ReportLogoPath = QStringLiteral("/tmp/logo.png");
    });
    // First of three steps whose order matters: print without a logo, preview, which hands the
    // logo path to the renderer, then print again with it.
    form.ImagePrintClick();
    ASSERT_EQ(printer->Jobs().size(), 1u);
    TTestReportRenderer* r = rig.Renderer();
    EXPECT_EQ(FileName(r->Drawn.back().Template), QStringLiteral("NSTAnalyse.fr3"));
    EXPECT_TRUE(r->Drawn.back().Logo.isEmpty());
    EXPECT_EQ(r->Variables[QStringLiteral("[N1]")], QStringLiteral("√"));
    // An unticked choice is two spaces, not an empty text.
    EXPECT_EQ(r->Variables[QStringLiteral("[N2]")], QStringLiteral("  "));
    // Absence is tested with count(), because operator[] would insert the missing name.
    EXPECT_EQ(r->Variables.count(QStringLiteral("[BL]")), 0u);
    EXPECT_EQ(r->Variables[QStringLiteral("[PaperSpeed]")], QStringLiteral("2cm/min  压缩比例:67.5%"));
    const QString text = PdfText(printer->Jobs()[0].File);
    EXPECT_TRUE(text.contains(QStringLiteral("[N1]=√"))) << text.toStdString();
    form.ImagePreviewClick();
    ASSERT_NE(TThreePreview::Last, nullptr);
    EXPECT_EQ(TThreePreview::Last->Source.TracePages, 0);
    EXPECT_EQ(TThreePreview::Last->Source.Kind, 0);
    EXPECT_EQ(r->LogoPath, QStringLiteral("/tmp/logo.png"));
    // The form still uses the renderer the preview set up, so this print carries the logo the
    // first one lacked.
    form.ImagePrintClick();
    EXPECT_EQ(r->Drawn.back().Logo, QStringLiteral("/tmp/logo.png"));

    // CSTNo 1: NST templates and variables, no logo, no FIGO values.
    TThreeAnalyseRig figo(3000);
    TFrmThreeAnalyse& other = figo.Open([](TClientConfig& c) {
        c.CSTNo = 1;
        c.ReportLogoPath = QStringLiteral("/tmp/logo.png");
    });
    other.ImagePreviewClick();
    // Fetched after the second form's preview, since both rigs share the static renderer pointer;
    // r still belongs to the first form.
    TTestReportRenderer* r2 = figo.Renderer();
    EXPECT_EQ(FileName(r2->Drawn.back().Template), QStringLiteral("NSTAnalyse.fr3"));
    EXPECT_TRUE(r2->LogoPath.isEmpty());
    EXPECT_EQ(r2->Variables.count(QStringLiteral("[BL]")), 0u);
    // The last NST tick is set as well, which shows that the NST variables were filled although
    // CSTNo is 1.
    EXPECT_EQ(r2->Variables.count(QStringLiteral("[N23]")), 1u);
}

// The length cases that fit no plan, the hidden end line and the missing printer.
TEST_F(ThreeReport, RefusalsDrawNothing) {
    TThreeAnalyseRig rig(3000);
    TFrmThreeAnalyse& form = rig.Open();
    // A window of 1501 samples under the 20-minute choice.
    form.SetClickX(rig.XOf(2998));
    // Set directly in the configuration so that ETClick() accepts a free end. The window then runs
    // from 1499 to 2998, one sample less than the 1500 the 20-minute report needs.
    form.m_ClientConfig->AnalyseTime = 3;
    form.ETClick();  // manual end: keeps the start, 1499 -> 2998
    ASSERT_EQ(form.EndPos() - form.StartPos(), 1499);
    // Changes the length choice only; the 1499-sample window stays and no longer fits it.
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton20"))->setChecked(true);
    form.ImagePrintClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("请选择分析区间"));
    EXPECT_EQ(rig.boxes.Boxes().back().TimeoutMs, 1000);
    EXPECT_TRUE(printer->Jobs().empty());
    // A refused print must not mark the document as printed.
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 0);
    // The second argument 0 makes this the missing printer. It is local to the test, so the
    // fixture's printer is put back before it goes out of scope.
    TPdfSinkPrinter none(jobs.path(), 0);
    SetReportPrinter(&none);
    form.ImagePrintClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("检查是否安装了打印机"));
    SetReportPrinter(printer.get());
    // A manual start hides the end line: no report until the end is chosen.
    form.SetClickX(rig.XOf(100));
    form.BTClick();
    form.ImagePreviewClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("请选择结束时间"));
}

// A chart paper speed outside 1-3 gives the report the checked speed button's.
TEST_F(ThreeReport, ManualWindowAtTwoCentimetres) {
    TThreeAnalyseRig rig(6000);
    TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) {
        c.AnalyseTime = 3;
        c.PaperSpeed = 0;
        c.ThreeAnalysePaperSpeed = 2;
    });
    // Confirms that the chart gives no usable speed, so the 2 in the pages below can only come
    // from the speed button.
    ASSERT_EQ(form.ReportPaperSpeed(), 0);
    form.ChartScrollBar()->setValue(0);
    form.SetClickX(rig.XOf(1000));
    form.BTClick();
    form.SetClickX(rig.XOf(4000));  // 40 minutes
    form.ETClick();
    ASSERT_EQ(form.EndPos(), 4000);
    form.ImagePrintClick();
    // At this speed a strip holds 14 minutes: the first page takes 14 of the 40, and one
    // continuation page takes the other 26.
    ASSERT_EQ(printer->Jobs().size(), 2u);
    TTestReportRenderer* r = rig.Renderer();
    EXPECT_EQ(FileName(r->Drawn[0].Template), QStringLiteral("NSTAnalyse_Two.fr3"));
    EXPECT_EQ(FileName(r->Drawn[1].Template), QStringLiteral("AnalyseLine_Two.fr3"));
    // The continuation starts where the first page stops: 1000 + 1050 = 2050.
    EXPECT_EQ(r->Drawn[1].TraceStart, 1000 + 14 * 75);
    EXPECT_NEAR(r->Drawn[1].PaperSpeed, 2, 1e-9);
}

// Each template shows what the form sets for it; the NST and CST/OCT first
// pages show everything set.
TEST_F(ThreeReport, TemplatesUseTheFormsVariables) {
    struct TCase {
        const char* Template;
        int CstNo, Type, Language;
        bool Both;  // the template shows every variable set
    };
    const TCase cases[] = {
        {"NSTAnalyse.fr3", 0, 0, 1, true},       {"CSTOCTAnalyse.fr3", 0, 1, 1, true},
        {"FIGO_eng.fr3", 1, 1, 1, false},       {"FIGO_portu.fr3", 1, 1, 0, false},
    };
    // A new rig for each template keeps the variables of one configuration from hiding a gap in
    // the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        TThreeAnalyseRig rig(3000);
        TFrmThreeAnalyse& form = rig.Open([&](TClientConfig& config) {
            config.CSTNo = c.CstNo;
            config.ThreeAnalyseType = c.Type;
            config.FIGOLanguage = c.Language;
        });
        form.ImagePreviewClick();
        TTestReportRenderer* r = rig.Renderer();
        ASSERT_EQ(FileName(r->TemplatePath), QString::fromLatin1(c.Template));
        std::set<QString> set;
        for (const auto& [name, text] : r->Variables) set.insert(name);
        const std::set<QString> shown = TemplateNames(QString::fromLatin1(c.Template));
        // A name without a variable would stay unfilled on the report. The opposite direction is
        // checked only where Both is set, as the FIGO templates leave some variables out.
        for (const QString& name : shown) EXPECT_TRUE(set.count(name)) << name.toStdString();
        if (c.Both)
            for (const QString& name : set) EXPECT_TRUE(shown.count(name)) << name.toStdString();
        // The continuation pages and the 2 cm/min forms show only what every page sets.
        std::vector<QString> others = {QStringLiteral("AnalyseLine.fr3"), QStringLiteral("AnalyseLine_Two.fr3"),
                                       QStringLiteral("FIGOLine.fr3"), QStringLiteral("FIGOLine_portu.fr3"),
                                       QStringLiteral("FIGOLine_Two.fr3"), QStringLiteral("FIGOLine_Two_portu.fr3")};
        // Turns NSTAnalyse.fr3 into NSTAnalyse_Two.fr3, for example, so the 2 cm/min form is held
        // to the same variables.
        if (c.Both) others.push_back(QString::fromLatin1(c.Template).replace(QStringLiteral(".fr3"), QStringLiteral("_Two.fr3")));
        for (const QString& other : others)
            for (const QString& name : TemplateNames(other))
                EXPECT_TRUE(set.count(name)) << other.toStdString() << " " << name.toStdString();
    }
}
