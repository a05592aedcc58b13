#pragma once
// The report page renderer: fills a report template (uFr3Template.h) with
// the bed document's fields, the clock and the report variables and draws
// one page on any painter (a preview image, the printer, a bitmap that
// becomes a PDF page) at the caller's pixels per centimetre. Picture boxes
// of Tag 1 hold the CTG (TPrintDocument), Tag 2 the partogram and Tag 3 the
// analgesia traces (through IReportBoxPainter); "LogoImg" holds the logo.
// GUI thread only.
#include <QFont>
#include <QRect>
#include <QString>
#include <map>
#include <memory>

#include "uClientReports.h"
#include "uFr3Template.h"

class IReportBoxPainter;
class TBedChartDocument;
class TBedDocument;
class TClientConfig;
class TPrintDocument;
class TPrintAnalgesia;
class TPrintPartogram;

class PrintFrxReport : public IReportPageRenderer {
public:
    // The trace renderer reads the configuration's chart settings at every draw.
    explicit PrintFrxReport(const TClientConfig& config);
    ~PrintFrxReport() override;
    PrintFrxReport(const PrintFrxReport&) = delete;
    PrintFrxReport& operator=(const PrintFrxReport&) = delete;

    bool LoadTemplate(const QString& path) override;
    QSizeF PaperSizeMm() const override { return {PaperWidth, PaperHeight}; }
    QPageLayout::Orientation TemplateOrientation() const override;
    void ClearVariables() override { m_Variables.clear(); }
    void SetVariable(const QString& name, const QString& text) override { m_Variables[name] = text; }
    void SetScale(int horizontal, int vertical) override;
    void SetLogo(const QString& path, int size, int top, int left) override;
    TPrintDocument& Trace() override { return *PrintDocument; }
    void SetPrintMarks(bool keep) override { PrintMarks = keep; }
    void SetAnalysisMark(int channel, int sample, int type) override;
    void ClearAnalysisMark(int channel, int sample) override;
    // Throws std::runtime_error when "[Page]" holds no decimal integer.
    void DrawPage(QPainter& painter, TBedDocument* document) override;

    // Sum of the Tag-1 box widths, each rounded up to whole centimetres.
    int GetTraceWidth();
    int GetAnalgesiaWidth() const;
    // The memo's text as it would be drawn for this document.
    QString GetMemoText(const TFr3View& view, TBedDocument* document) const;
    const QString& LogoPath() const { return m_LogoPath; }
    const TFr3Template& Report() const { return m_Report; }
    // A template made in memory (the report engine's prepared pages) in
    // place of a loaded file; the paper size follows it.
    void SetReport(TFr3Template report) {
        m_Report = std::move(report);
        if (const TFr3Page* first = m_Report.FirstReportPage()) PaperWidth = first->PaperWidth;
        if (const TFr3Page* last = m_Report.LastReportPage()) PaperHeight = last->PaperHeight;
    }
    // The partogram painter (not owned; null: boxes only cleared); the
    // renderer's own is set at the start.
    void SetPartogramPainter(IReportBoxPainter* painter) { m_Partogram = painter; }
    // The analgesia painter (not owned); null: the renderer's own.
    void SetAnalgesiaPainter(IReportBoxPainter* painter) { m_Analgesia = painter; }
    // The renderer's own analgesia painter, made on first use: its start and
    // end are set before a page is drawn.
    TPrintAnalgesia& Analgesia();

    std::unique_ptr<TPrintDocument> PrintDocument;
    double PaperWidth = 0;
    double PaperHeight = 0;
    bool PrintMarks = false;

private:
    struct TPlaced {
        double X, Y, W, H;
        int Left, Top, Right, Bottom;
    };
    static QRect BoxRect(const TPlaced& p);
    TPlaced Place(const TFr3View& view, double extraLeft = 0, double extraTop = 0, double extraSize = 0) const;
    QFont MemoFont(const TFr3View& view) const;
    void DrawPicture(QPainter& painter, const TFr3View& view);
    void DrawMemo(QPainter& painter, const TFr3View& view, TBedDocument* document);
    void DrawLine(QPainter& painter, const TFr3View& view);
    void DrawTraces(QPainter& painter, TBedDocument* document);
    int GetTraceMinuteOffset();
    int PageNumber(int fallback) const;
    void DrawPartograms(QPainter& painter, TBedDocument* document);
    void DrawAnalgesia(QPainter& painter, TBedDocument* document);

    TFr3Template m_Report;
    std::map<QString, QString> m_Variables;
    int m_ScaleX = 0, m_ScaleY = 0;
    int m_TraceWidth = 0;
    QString m_LogoPath;
    int m_LogoSize = 0, m_LogoTop = 0, m_LogoLeft = 0;
    std::unique_ptr<TPrintPartogram> m_OwnPartogram;
    std::unique_ptr<TPrintAnalgesia> m_OwnAnalgesia;
    IReportBoxPainter* m_Partogram = nullptr;
    IReportBoxPainter* m_Analgesia = nullptr;
};
