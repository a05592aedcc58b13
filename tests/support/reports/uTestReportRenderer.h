#pragma once
// A stand-in page renderer for the report tests: it records every call,
// keeps the variables and marks, and draws each variable as a text line and
// one trace box through the real TPrintDocument, so a PDF read back shows
// what the form handed over. A failure can be asked for.
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "uClientReports.h"

class TPrintDocument;

class TTestReportRenderer : public IReportPageRenderer {
public:
    TTestReportRenderer();
    ~TTestReportRenderer() override;

    bool LoadTemplate(const QString& path) override;
    QSizeF PaperSizeMm() const override { return {210, 297}; }
    QPageLayout::Orientation TemplateOrientation() const override { return m_Orientation; }
    void ClearVariables() override;
    void SetVariable(const QString& name, const QString& text) override;
    void SetScale(int horizontal, int vertical) override;
    void SetLogo(const QString& path, int, int, int) override {
        Calls.push_back(QStringLiteral("SetLogo"));
        LogoPath = path;
    }
    TPrintDocument& Trace() override { return *m_Trace; }
    void SetPrintMarks(bool keep) override;
    void SetAnalysisMark(int channel, int sample, int type) override;
    void ClearAnalysisMark(int channel, int sample) override;
    void DrawPage(QPainter& painter, TBedDocument* document) override;

    // What the tests read and set.
    std::vector<QString> Calls;                       // operation names in order
    std::vector<std::pair<QString, QString>> Order;   // variables in the order set
    std::map<QString, QString> Variables;
    std::map<std::pair<int, int>, int> Marks;         // (channel, sample) -> type
    QString TemplatePath;
    QString LogoPath;  // the last logo handed over
    int ScaleX = 0, ScaleY = 0;
    int TraceStart = -1;  // the trace's first sample at the last DrawPage
    int TraceTop = 0;     // the trace box's top and left, in canvas pixels
    bool FailDrawing = false;
    // Every page drawn: its template, trace start, page number and count, logo.
    struct TDrawn {
        QString Template;
        int TraceStart = 0;
        double PaperSpeed = 0;
        QString Index, Total;
        QString Logo;
    };
    std::vector<TDrawn> Drawn;
    QPageLayout::Orientation m_Orientation = QPageLayout::Landscape;
    // The renderers made last (the form owns them).
    static TTestReportRenderer* Last;

private:
    std::unique_ptr<TPrintDocument> m_Trace;
};
