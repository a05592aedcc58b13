/*
 * Turns a parsed fr3 template into one painted page. The template is loaded and the scale,
 * variables and logo are set; DrawPage then walks the same list of views several times. The first
 * walk paints fixed pictures, memos and lines, and the later ones fill the trace, logo, partogram
 * and analgesia boxes over them. Place converts template units to pixels for all of them. The
 * white brush set in DrawPage is shared state: box clearing and memo backgrounds take their colour
 * from it.
 */
#include "uPrintFrxReport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPainter>
#include <QTime>
#include <cmath>
#include <stdexcept>

#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uCommonFun.h"
#include "uFontTable.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uLanguageTable.h"
#include "uPrintAnalgesia.h"
#include "uPrintDocument.h"
#include "uPrintPartogram.h"
#include "uReportBoxPainter.h"

namespace {

const char* const kLogoName = "LogoImg";

// Rounds up to whole centimetres, so 9.2 cm gives 10. The small amount taken off first keeps a
// width that floating point left a hair above 10 cm from becoming 11.
int CeilCm(double units) {
    return static_cast<int>(std::ceil(units / kFr3UnitsPerCm - 1e-9));
}

QColor FromBgr(unsigned color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

void ReplaceAll(QString& text, const QString& key, const QString& value) {
    text.replace(key, value, Qt::CaseSensitive);
}

}  // namespace

QRect PrintFrxReport::BoxRect(const TPlaced& p) {
    return QRect(p.Left, p.Top, p.Right - p.Left, p.Bottom - p.Top);
}

// m_Partogram can take its pointer from m_OwnPartogram here because the class declares the owner
// first, and members are built in the order of declaration.
PrintFrxReport::PrintFrxReport(const TClientConfig& config)
    : PrintDocument(std::make_unique<TPrintDocument>(ChartSettingsSource(config), nullptr)),
      m_OwnPartogram(std::make_unique<TPrintPartogram>()),
      m_Partogram(m_OwnPartogram.get()) {}

PrintFrxReport::~PrintFrxReport() = default;

TPrintAnalgesia& PrintFrxReport::Analgesia() {
    if (!m_OwnAnalgesia) m_OwnAnalgesia = std::make_unique<TPrintAnalgesia>(TLanguageTable::GetInstance());
    return *m_OwnAnalgesia;
}

// The old template is dropped before anything is checked, so no failure brings it back; the paper
// size, however, changes only on success.
bool PrintFrxReport::LoadTemplate(const QString& path) {
    m_Report.Clear();
    if (!QFileInfo::exists(path)) {
        KV_LOG_ERROR("PrintFrxReport", "the report template %s does not exist", path.toUtf8().constData());
        ShowMessageBox(nullptr, QStringLiteral("prompt"), QStringLiteral("Not found print format file！"),
                       QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KV_LOG_ERROR("PrintFrxReport", "the report template %s cannot be read: %s", path.toUtf8().constData(),
                     file.errorString().toUtf8().constData());
        return false;
    }
    QString error;
    if (!ParseFr3Template(file.readAll(), m_Report, error)) {
        KV_LOG_ERROR("PrintFrxReport", "the report template %s is not valid: %s", path.toUtf8().constData(),
                     error.toUtf8().constData());
        return false;
    }
    // Width comes from the first report page and height from the last; without a report page the
    // old values stay.
    if (const TFr3Page* first = m_Report.FirstReportPage()) PaperWidth = first->PaperWidth;
    if (const TFr3Page* last = m_Report.LastReportPage()) PaperHeight = last->PaperHeight;
    return true;
}

QPageLayout::Orientation PrintFrxReport::TemplateOrientation() const {
    const TFr3Page* first = m_Report.FirstReportPage();
    return first ? first->Orientation : QPageLayout::Portrait;
}

// Pixels per centimetre across and down. Both start at 0, which shrinks boxes to nothing, so call
// this before DrawPage.
void PrintFrxReport::SetScale(int horizontal, int vertical) {
    m_ScaleX = horizontal;
    m_ScaleY = vertical;
}

void PrintFrxReport::SetLogo(const QString& path, int size, int top, int left) {
    m_LogoPath = path;
    m_LogoPath.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    m_LogoSize = size;
    m_LogoTop = top;
    m_LogoLeft = left;
}

void PrintFrxReport::SetAnalysisMark(int channel, int sample, int type) {
    PrintDocument->SetMark(channel, sample, type);
}

void PrintFrxReport::ClearAnalysisMark(int channel, int sample) {
    PrintDocument->ClearMark(channel, sample);
}

// Margins are in millimetres, hence the factor 0.1; the extras are in template units, and
// extraSize adds to width and height alike. At 100 pixels per centimetre, a 10 mm margin and a
// view 2 cm from it put the left edge at pixel 300.
PrintFrxReport::TPlaced PrintFrxReport::Place(const TFr3View& view, double extraLeft, double extraTop,
                                              double extraSize) const {
    const TFr3Page& page = m_Report.Pages[static_cast<size_t>(view.Page)];
    TPlaced p;
    p.X = (page.LeftMargin * 0.1 * kFr3UnitsPerCm + extraLeft + view.Left + view.ParentLeft) / kFr3UnitsPerCm *
          m_ScaleX;
    p.Y = (page.TopMargin * 0.1 * kFr3UnitsPerCm + extraTop + view.Top + view.ParentTop) / kFr3UnitsPerCm * m_ScaleY;
    p.W = (extraSize + view.Width) / kFr3UnitsPerCm * m_ScaleX;
    p.H = (extraSize + view.Height) / kFr3UnitsPerCm * m_ScaleY;
    p.Left = static_cast<int>(p.X);
    p.Top = static_cast<int>(p.Y);
    // The far edges are cut from the full sum, not added to the cut Left and Top, so boxes that
    // touch in the template share a pixel edge. With X 10.6 and W 5.6, Left is 10 and Right is 16.
    p.Right = static_cast<int>(p.X + p.W);
    p.Bottom = static_cast<int>(p.Y + p.H);
    return p;
}

void PrintFrxReport::DrawPage(QPainter& painter, TBedDocument* document) {
    painter.save();
    const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect()
                                             : QRect(0, 0, painter.device()->width(), painter.device()->height());
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    painter.fillRect(clip, Qt::white);
    try {
        for (const TFr3View& view : m_Report.Views) {
            switch (view.Kind) {
                case TFr3ViewKind::Picture: DrawPicture(painter, view); break;
                case TFr3ViewKind::Memo: DrawMemo(painter, view, document); break;
                case TFr3ViewKind::Line: DrawLine(painter, view); break;
            }
        }
        // These passes run after the template's own views, since they clear their boxes and must
        // end up on top.
        DrawTraces(painter, document);
        DrawPartograms(painter, document);
        DrawAnalgesia(painter, document);
    } catch (...) {
        // A bad [Page] value throws out of the trace pass; the caller's painter gets its state
        // back before the exception goes on.
        painter.restore();
        throw;
    }
    painter.restore();
}

void PrintFrxReport::DrawPicture(QPainter& painter, const TFr3View& view) {
    if (view.Tag != 0 || view.Picture.isEmpty()) return;
    const TPlaced p = Place(view);
    const QImage picture = QImage::fromData(view.Picture);
    if (picture.isNull()) {
        KV_LOG_ERROR("PrintFrxReport", "the picture of %s is no PNG, JPEG or BMP", view.Name.toUtf8().constData());
        return;
    }
    StretchDrawBitmap(painter, p.Left, p.Top, p.Right, p.Bottom, picture);
}

QFont PrintFrxReport::MemoFont(const TFr3View& view) const {
    QFont font(InstalledFontFamily(view.FontName));
    // FontHeight may be negative, so only its size counts, scaled like the box height. One pixel
    // is the least because Qt refuses a pixel size of 0.
    const double pixels = std::abs(view.FontHeight) / kFr3UnitsPerCm * m_ScaleY;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(view.FontStyle & 1);
    font.setItalic(view.FontStyle & 2);
    font.setUnderline(view.FontStyle & 4);
    font.setStrikeOut(view.FontStyle & 8);
    return font;
}

void PrintFrxReport::DrawMemo(QPainter& painter, const TFr3View& view, TBedDocument* document) {
    const TPlaced p = Place(view);
    const QString text = GetMemoText(view, document);
    const QFont font = MemoFont(view);
    if (!text.isEmpty()) {
        QFontMetricsF metrics(font, painter.device());
        const double textWidth = metrics.horizontalAdvance(text);
        const double textHeight = metrics.height();
        double x0 = p.X, y0 = p.Y;
        if (view.HAlign == TFr3HAlign::Right) x0 = p.X + p.W - textWidth;
        else if (view.HAlign == TFr3HAlign::Center) x0 = p.X + (p.W - textWidth) * 0.5;
        if (view.VAlign == TFr3VAlign::Bottom) y0 = p.Y + p.H - textHeight;
        else if (view.VAlign == TFr3VAlign::Center) y0 = p.Y + (p.H - textHeight) * 0.5;
        // Centred or right-aligned text wider than its box would start left of it, so it is pulled
        // back to the edge.
        if (x0 < p.X) x0 = p.X;
        QString shown = text;
        // Cuts by estimate: each character is taken to be as wide as the first. A 100 pixel box
        // and a first character of 20 pixels leave 5 characters; a first character without width
        // leaves none.
        if (p.W < textWidth) {
            const double first = metrics.horizontalAdvance(text.left(1));
            const int n = first > 0 ? static_cast<int>(p.W / first) : 0;
            shown = text.left(std::max(0, n));
        }
        painter.save();
        painter.setFont(font);
        painter.setPen(FromBgr(view.FontColor));
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(painter.brush().color());
        const int left = static_cast<int>(x0);
        const int top = static_cast<int>(y0);
        painter.drawText(QRectF(left, top, metrics.horizontalAdvance(shown) + 1, textHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, shown);
        painter.restore();
    }
    if (view.FrameTyp & fsLeft) painter.drawLine(p.Left, p.Top, p.Left, p.Bottom);
    if (view.FrameTyp & fsRight) painter.drawLine(p.Right, p.Top, p.Right, p.Bottom);
    if (view.FrameTyp & fsTop) painter.drawLine(p.Left, p.Top, p.Right, p.Top);
    if (view.FrameTyp & fsBottom) painter.drawLine(p.Left, p.Bottom, p.Right, p.Bottom);
}

// A field value wins over the template text and is returned as it is, with no placeholder replaced
// in it. The first dataset with the right name ends the search: if it is closed, empty or lacks
// the field, the template text is used.
QString PrintFrxReport::GetMemoText(const TFr3View& view, TBedDocument* document) const {
    if (!view.DataSetName.isEmpty() && document) {
        for (TClientDataSet* ds : document->DataSets()) {
            if (!ds || ds->Name() != view.DataSetName) continue;
            if (!ds->Active() || ds->IsEmpty()) break;
            if (TField* field = ds->FindField(view.DataField)) return field->AsString();
            break;
        }
    }
    QString text = view.Text;
    ReplaceAll(text, QStringLiteral("[Date]"), QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    ReplaceAll(text, QStringLiteral("[Time]"), QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
    // The map runs in key order, so a value that contains a later key has that replaced in turn.
    for (const auto& [key, value] : m_Variables) ReplaceAll(text, key, value);
    return text;
}

void PrintFrxReport::DrawLine(QPainter& painter, const TFr3View& view) {
    const TPlaced p = Place(view);
    painter.drawLine(p.Left, p.Top, p.Left + static_cast<int>(p.W), p.Top + static_cast<int>(p.H));
}

// Each box is rounded on its own: widths of 9.2 and 4.5 cm add up to 15, not 14.
int PrintFrxReport::GetTraceWidth() {
    int width = 0;
    for (const TFr3View& view : m_Report.Views)
        if (view.Kind == TFr3ViewKind::Picture && view.Tag == 1) width += CeilCm(view.Width);
    m_TraceWidth = width;
    return width;
}

int PrintFrxReport::GetAnalgesiaWidth() const {
    int width = 0;
    for (const TFr3View& view : m_Report.Views)
        if (view.Kind == TFr3ViewKind::Picture && view.Tag == 3) width += CeilCm(view.Width);
    return width;
}

// The fallback covers only a variable that was not set. One that is set must hold a decimal
// integer, with spaces around it allowed; an empty text throws too.
int PrintFrxReport::PageNumber(int fallback) const {
    auto it = m_Variables.find(QStringLiteral("[Page]"));
    if (it == m_Variables.end()) return fallback;
    bool ok = false;
    const int page = it->second.trimmed().toInt(&ok, 10);
    if (!ok)
        throw std::runtime_error("'" + it->second.toStdString() + "' is not a valid integer value");
    return page;
}

// Minutes taken up by the pages before this one: their centimetres divided by the paper speed,
// rounded up. With 25 cm of boxes and a speed of 3, page 3 starts at 50 / 3, so at minute 17.
// Without [Page] or a positive speed the result is 0.
int PrintFrxReport::GetTraceMinuteOffset() {
    if (!m_Variables.count(QStringLiteral("[Page]"))) return 0;
    const int page = PageNumber(1);
    const double speed = PrintDocument->GetPaperSpeed();
    if (speed <= 0) return 0;
    return static_cast<int>(std::ceil(GetTraceWidth() * (page - 1) / speed - 1e-9));
}

void PrintFrxReport::DrawTraces(QPainter& painter, TBedDocument* document) {
    int minutes = GetTraceMinuteOffset();
    PrintDocument->SetPrintMarks(PrintMarks);
    std::unique_ptr<TBedChartDocument> chart = document ? std::make_unique<TBedChartDocument>(*document) : nullptr;
    PrintDocument->SetBedDocument(chart.get());
    for (const TFr3View& view : m_Report.Views) {
        if (view.Kind != TFr3ViewKind::Picture) continue;
        if (view.Tag == 1) {
            const TPlaced p = Place(view);
            // Boxes follow each other in template order: each starts at the minute where the ones
            // before it stopped, as counted after their draw.
            PrintDocument->SetDrawOffset(minutes);
            painter.fillRect(BoxRect(p), painter.brush());
            if (chart) {
                PrintDocument->Draw(painter, p.Left, p.Top, p.Right, p.Bottom, m_ScaleX, m_ScaleY);
                minutes += PrintDocument->GetDrawnCount();
            }
        } else if (view.Name == QLatin1String(kLogoName)) {
            const QString logo = m_LogoPath.trimmed();
            if (!logo.isEmpty() && QFileInfo::exists(logo)) {
                // The top and size offsets apply to a logo box whatever its tag, the left offset
                // only to Tag 6.
                const TPlaced p = Place(view, view.Tag == 6 ? m_LogoLeft : 0, m_LogoTop, m_LogoSize);
                DrawPictureFile(painter, p.Left, p.Top, p.Right, p.Bottom, logo);
            } else {
                const TPlaced p = Place(view);
                painter.fillRect(BoxRect(p), painter.brush());
            }
        }
    }
    // The chart is destroyed when this function ends, so the trace renderer must not keep a
    // pointer to it.
    PrintDocument->SetBedDocument(nullptr);
}

// No page or minute offset is used here: the partogram does not continue from box to box.
void PrintFrxReport::DrawPartograms(QPainter& painter, TBedDocument* document) {
    if (m_Partogram) m_Partogram->SetBedDocument(document);
    for (const TFr3View& view : m_Report.Views) {
        if (view.Kind != TFr3ViewKind::Picture || view.Tag != 2) continue;
        const TPlaced p = Place(view);
        painter.fillRect(BoxRect(p), painter.brush());
        if (m_Partogram) m_Partogram->Draw(painter, p.Left, p.Top, p.Right, p.Bottom, m_ScaleX, m_ScaleY);
    }
}

void PrintFrxReport::DrawAnalgesia(QPainter& painter, TBedDocument* document) {
    bool any = false;
    for (const TFr3View& view : m_Report.Views) any = any || (view.Kind == TFr3ViewKind::Picture && view.Tag == 3);
    if (!any) return;
    const int page = PageNumber(1);
    // 3 cm stand for one minute here, whatever the paper speed of the trace, and the integer
    // division drops the rest: 25 cm of boxes put page 2 at minute 8 and page 3 at 16.
    int minutes = GetAnalgesiaWidth() * (page - 1) / 3;
    IReportBoxPainter& analgesia = m_Analgesia ? *m_Analgesia : Analgesia();
    analgesia.SetBedDocument(document);
    for (const TFr3View& view : m_Report.Views) {
        if (view.Kind != TFr3ViewKind::Picture || view.Tag != 3) continue;
        const TPlaced p = Place(view);
        painter.fillRect(BoxRect(p), painter.brush());
        analgesia.SetMinuteOffset(minutes);
        analgesia.Draw(painter, p.Left, p.Top, p.Right, p.Bottom, m_ScaleX, m_ScaleY);
        minutes += analgesia.GetDrawnCount();
    }
}
