/*
 * Turns a report template and named datasets into finished pages, then draws or prints them.
 * LoadFromBytes must succeed before PrepareReport, which places bands from top to bottom, repeats
 * master bands for the dataset rows, breaks pages and fills in memo texts. The prepared pages
 * carry their own copies of the views, and Print needs them to exist. TPreparedPageDrawer hands
 * one prepared page at a time to the renderer as a one-page template. The total page count is put
 * in by a second pass, since it is unknown during layout.
 */
#include "uReportEngine.h"

#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uLog.h"
#include "uPrintFrxReport.h"
#include "uReportBands.h"

namespace {

const char* const kEngineTag = "TReportEngine";

// Stands for [TotalPages#] until the page count is known.
constexpr QChar kTotalPagesMark(0xE000);

constexpr double kUnitsPerMm = kFr3UnitsPerCm / 10.0;

// Groups 1 and 2 hold the dataset and field, 3 is the page number and 4 the page count. Any other
// bracketed text, such as [Date], does not match and stays in the memo as it is.
const QRegularExpression& TokenPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(\[(?:([A-Za-z_][A-Za-z0-9_]*)\."([^"\]]*)"|(Page#)|(TotalPages#))\])re"));
    return pattern;
}

}  // namespace

int PixelsPerCm(int dpi) {
    // The fraction is cut off: 96 dpi gives 37 pixels a centimetre and 300 dpi gives 118.
    return static_cast<int>(dpi * 0.393700787);
}

TFr3Template TPreparedReport::PageTemplate(int index) const {
    TFr3Template result;
    const TPreparedPage& page = Pages.at(static_cast<size_t>(index));
    result.Pages.push_back(TemplatePages.at(static_cast<size_t>(page.TemplatePage)));
    result.Pages.back().ReportPage = true;
    result.Views = page.Views;
    // The result holds a single page, so views from a later template page must point to index 0.
    for (TFr3View& view : result.Views) view.Page = 0;
    return result;
}

TPreparedPageDrawer::TPreparedPageDrawer()
    : m_Renderer(std::make_unique<PrintFrxReport>(*TClientConfig::GetInstance())) {}

TPreparedPageDrawer::~TPreparedPageDrawer() = default;

void TPreparedPageDrawer::Draw(const TPreparedReport& report, int index, QPainter& painter, int pixelsPerCmX,
                               int pixelsPerCmY) {
    m_Renderer->SetReport(report.PageTemplate(index));
    m_Renderer->SetScale(pixelsPerCmX, pixelsPerCmY);
    // A page that fails to draw is logged and the exception stops here, so a print job goes on
    // with the next page.
    try {
        m_Renderer->DrawPage(painter, nullptr);
    } catch (const std::exception& e) {
        KV_LOG_WARN(kEngineTag, "page %d not drawn: %s", index + 1, e.what());
    }
}

QImage TPreparedPageDrawer::Image(const TPreparedReport& report, int index, int dpi) {
    const TFr3Page& paper =
        report.TemplatePages.at(static_cast<size_t>(report.Pages.at(static_cast<size_t>(index)).TemplatePage));
    // Paper sizes are in millimetres: 210 mm at 96 dpi gives 793 pixels. The lower bound of 1
    // avoids an empty image.
    const int width = std::max(1, static_cast<int>(paper.PaperWidth / 25.4 * dpi));
    const int height = std::max(1, static_cast<int>(paper.PaperHeight / 25.4 * dpi));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Draw(report, index, painter, PixelsPerCm(dpi), PixelsPerCm(dpi));
    return image;
}

QString TPreparedPageDrawer::MemoText(const TFr3View& view) const {
    return m_Renderer->GetMemoText(view, nullptr);
}

TReportEngine::TReportEngine(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("frxReport"));
}

TReportEngine::~TReportEngine() = default;

void TReportEngine::SetDataSet(const QString& userName, TClientDataSet* dataSet) {
    // A null dataset removes the name, so a later lookup finds nothing.
    if (dataSet)
        m_DataSets[userName] = dataSet;
    else
        m_DataSets.erase(userName);
}

TClientDataSet* TReportEngine::DataSet(const QString& userName) const {
    const auto it = m_DataSets.find(userName);
    return it == m_DataSets.end() ? nullptr : it->second;
}

void TReportEngine::Clear() {
    m_Template.Clear();
    m_Xml.clear();
    m_Loaded = false;
    m_Prepared.reset();
    m_CurrentObject.clear();
}

bool TReportEngine::LoadFromBytes(const QByteArray& xml) {
    // Clearing first means that a template that fails to parse also takes away the previous one,
    // and PrepareReport then refuses to run.
    Clear();
    QString error;
    if (!ParseFr3Template(xml, m_Template, error)) {
        KV_LOG_ERROR(kEngineTag, "the report template is not valid: %s", error.toUtf8().constData());
        return false;
    }
    // This layout serves only the warning, which therefore comes once a load. PrepareReport reads
    // the bands again from the kept bytes.
    const TReportBandLayout layout = ReadReportBands(xml);
    if (!layout.Skipped.isEmpty())
        KV_LOG_WARN(kEngineTag, "the report template holds what is not drawn: %s",
                    layout.Skipped.join(QStringLiteral(", ")).toUtf8().constData());
    m_Xml = xml;
    m_Loaded = true;
    return true;
}

// The value comes from the dataset's current row, so during layout it follows the row loop in
// PrepareReport. An unknown name, a closed or empty dataset and a missing field all give empty
// text.
QString TReportEngine::FieldText(const QString& dataSet, const QString& field) const {
    TClientDataSet* ds = DataSet(dataSet);
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(field);
    return f ? f->AsString() : QString();
}

// On the second sheet "[Page#] / [TotalPages#]" becomes "2 / " followed by the placeholder
// character, which PrepareReport later replaces.
QString TReportEngine::FillText(const QString& text) const {
    if (!text.contains(QLatin1Char('['))) return text;
    QString result;
    qsizetype from = 0;
    auto it = TokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(text).mid(from, m.capturedStart() - from);
        if (m.hasCaptured(1))
            result += FieldText(m.captured(1), m.captured(2));
        else if (m.hasCaptured(3))
            result += QString::number(m_Prepared ? static_cast<int>(m_Prepared->Pages.size()) : 0);
        else
            result += kTotalPagesMark;
        from = m.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

bool TReportEngine::PrepareReport() {
    m_Prepared.reset();
    m_CurrentObject.clear();
    if (!m_Loaded) return false;
    const TReportBandLayout layout = ReadReportBands(m_Xml);
    auto report = std::make_shared<TPreparedReport>();
    report->TemplatePages = m_Template.Pages;
    m_Prepared = report;  // FillText numbers the pages as they come
    QString lastObject;

    for (int p = 0; p < static_cast<int>(m_Template.Pages.size()); ++p) {
        const TFr3Page& page = m_Template.Pages[static_cast<size_t>(p)];
        // Other pages are passed over but still take an index, because bands and sheets refer to
        // pages by their place in the template.
        if (!page.ReportPage) continue;
        std::vector<const TReportBand*> bands;
        for (const TReportBand& band : layout.Bands)
            if (band.Page == p) bands.push_back(&band);
        // Bands are laid out by Top and not by file order. The stable sort keeps file order for
        // bands with the same Top.
        std::stable_sort(bands.begin(), bands.end(),
                         [](const TReportBand* a, const TReportBand* b) { return a->Top < b->Top; });
        const TReportBand* title = nullptr;
        const TReportBand* header = nullptr;
        const TReportBand* footer = nullptr;
        const TReportBand* summary = nullptr;
        struct TGroup {
            const TReportBand* Master;
            const TReportBand* Footer;
        };
        std::vector<TGroup> groups;
        for (const TReportBand* band : bands) {
            switch (band->Kind) {
                // The first title, header, page footer and summary of a template page win, and
                // later ones of the same kind are ignored.
                case TReportBandKind::ReportTitle: if (!title) title = band; break;
                case TReportBandKind::PageHeader: if (!header) header = band; break;
                case TReportBandKind::PageFooter: if (!footer) footer = band; break;
                case TReportBandKind::ReportSummary: if (!summary) summary = band; break;
                case TReportBandKind::MasterData: groups.push_back({band, nullptr}); break;
                case TReportBandKind::Footer:
                    // A footer belongs to the nearest master band above it. One without a master,
                    // or a second one for the same master, is dropped.
                    if (!groups.empty() && !groups.back().Footer) groups.back().Footer = band;
                    break;
            }
        }
        const double bottomMargin =
            static_cast<size_t>(p) < layout.BottomMargins.size() ? layout.BottomMargins[static_cast<size_t>(p)] : 10;
        // The printable height in template units: paper of 297 mm with margins of 10 leaves 277
        // mm.
        const double pageHeight = (page.PaperHeight - page.TopMargin - bottomMargin) * kUnitsPerMm;
        const double footerHeight = footer ? footer->Height : 0;
        double y = 0;
        bool bodyStarted = false;

        auto place = [&](const TReportBand& band, double top) {
            TPreparedPage& sheet = report->Pages.back();
            for (int index : band.Views) {
                // The view is copied because one band may be placed many times, with a different
                // top and text each time.
                TFr3View view = m_Template.Views.at(static_cast<size_t>(index));
                view.ParentTop = top;
                if (view.Kind == TFr3ViewKind::Memo) {
                    // A memo bound to a registered dataset shows the field. If the name is not
                    // registered, the memo's own text is filled in instead.
                    if (!view.DataSetName.isEmpty() && DataSet(view.DataSetName))
                        view.Text = FieldText(view.DataSetName, view.DataField);
                    else
                        view.Text = FillText(view.Text);
                    // The text is final now, so the copy gives up its binding and no longer
                    // depends on the dataset's current row.
                    view.DataSetName.clear();
                    view.DataField.clear();
                }
                lastObject = view.Name;
                sheet.Views.push_back(std::move(view));
            }
            if (!band.Name.isEmpty() && band.Views.empty()) lastObject = band.Name;
        };
        auto startPage = [&](bool first) {
            // The sheet is added before anything is placed on it, since place writes to the last
            // sheet and FillText takes the page number from the sheet count.
            report->Pages.push_back({p, {}});
            const std::vector<int> loose = static_cast<size_t>(p) < layout.PageViews.size()
                                               ? layout.PageViews[static_cast<size_t>(p)]
                                               : std::vector<int>{};
            TReportBand onPage;
            onPage.Views = loose;
            // Loose views go in first, ahead of the bands in the sheet's view list.
            place(onPage, 0);
            y = 0;
            bodyStarted = false;
            // On the first sheet of a template page the title stands above the page header. Later
            // sheets start with the header.
            if (first && title) {
                place(*title, y);
                y += title->Height;
            }
            if (header) {
                place(*header, y);
                y += header->Height;
            }
        };
        auto finishPage = [&] {
            // The footer sits at the bottom edge whatever the body's height, and put keeps that
            // strip free.
            if (footer) place(*footer, pageHeight - footerHeight);
        };
        auto put = [&](const TReportBand& band) {
            // With a page height of 1000 and a footer of 50, a band of 20 still fits at 930 but
            // breaks at 940. Without bodyStarted, a band taller than the free space would leave an
            // empty sheet before it.
            if (bodyStarted && y + band.Height > pageHeight - footerHeight) {
                finishPage();
                startPage(false);
            }
            place(band, y);
            y += band.Height;
            bodyStarted = true;
        };

        startPage(true);
        for (const TGroup& group : groups) {
            TClientDataSet* ds = DataSet(group.Master->DataSet);
            if (ds && ds->Active()) {
                // The loop moves the dataset's cursor, so the row is remembered and set again
                // afterwards, also when a row throws.
                const int keep = ds->RecNo();
                try {
                    for (ds->First(); !ds->Eof(); ds->Next()) put(*group.Master);
                } catch (const std::exception& e) {
                    KV_LOG_WARN(kEngineTag, "rows of %s not laid out: %s", group.Master->DataSet.toUtf8().constData(),
                                e.what());
                }
                if (keep > 0) ds->SetRecNo(keep);
            } else if (!group.Master->DataSet.isEmpty() && !ds) {
                KV_LOG_WARN(kEngineTag, "%s names the report dataset %s, which the report does not have",
                            group.Master->Name.toUtf8().constData(), group.Master->DataSet.toUtf8().constData());
            }
            // The footer is placed even when the master gave no rows. Fields in it are read after
            // the cursor has been put back.
            if (group.Footer) put(*group.Footer);
        }
        if (summary) put(*summary);
        // startPage and finishPage run regardless of rows, so a report page without data still
        // yields one sheet.
        finishPage();
    }

    // The second pass: the page count is known now.
    const QString total = QString::number(report->Pages.size());
    for (TPreparedPage& sheet : report->Pages)
        for (TFr3View& view : sheet.Views)
            if (view.Kind == TFr3ViewKind::Memo && view.Text.contains(kTotalPagesMark))
                view.Text.replace(kTotalPagesMark, total);
    if (report->Pages.empty()) {
        // Without a single report page nothing is kept, so Print returns false as well.
        m_Prepared.reset();
        return false;
    }
    // The last view placed, or the last named band without views, becomes the current object. If
    // neither had a name, the page count supplies one such as Page3.
    m_CurrentObject = lastObject.isEmpty() ? QStringLiteral("Page%1").arg(report->Pages.size()) : lastObject;
    return true;
}

bool TReportEngine::Print(IReportPrinter& printer, const QString& title) {
    if (!m_Prepared || m_Prepared->Pages.empty() || !printer.Present()) return false;
    if (!m_Drawer) m_Drawer = std::make_unique<TPreparedPageDrawer>();
    const QPageLayout::Orientation kept = printer.Orientation();
    const TFr3Page* first = m_Template.FirstReportPage();
    // The orientation is set once, before the job begins, from the first report page. Pages with
    // another orientation do not change it.
    printer.SetOrientation(first ? first->Orientation : m_Prepared->TemplatePages.front().Orientation);
    printer.SetTitle(title);
    bool printed = printer.BeginDoc();
    if (printed) {
        // Horizontal and vertical resolution may differ on a printer, so each axis gets its own
        // scale.
        const int x = PixelsPerCm(printer.ResolutionX());
        const int y = PixelsPerCm(printer.ResolutionY());
        for (int i = 0; i < static_cast<int>(m_Prepared->Pages.size()) && printed; ++i) {
            // BeginDoc already provides the first page, so NewPage is called from the second on.
            if (i > 0 && !printer.NewPage()) {
                printed = false;
                break;
            }
            if (QPainter* painter = printer.Painter()) m_Drawer->Draw(*m_Prepared, i, *painter, x, y);
        }
        if (printed)
            printer.EndDoc();
        else
            printer.Abort();
    } else {
        KV_LOG_WARN(kEngineTag, "the print job %s did not start", title.toUtf8().constData());
    }
    // The printer gets its earlier orientation back on success, abort and a job that never
    // started.
    printer.SetOrientation(kept);
    return printed;
}
