/*
 * Records what a report form asks of its page renderer and draws a simple page from it. Variables,
 * scale and marks are collected first, and DrawPage then notes the page in Drawn, prints the
 * variables as text and lets the print document draw the trace below them. Last points to the
 * newest renderer while it lives, so a test can reach one that a form created.
 */
#include "uTestReportRenderer.h"

#include <QFileInfo>
#include <QPainter>
#include <memory>
#include <stdexcept>

#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartSettings.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uFontTable.h"
#include "uPrintDocument.h"

TTestReportRenderer* TTestReportRenderer::Last = nullptr;

TTestReportRenderer::TTestReportRenderer()
    : m_Trace(std::make_unique<TPrintDocument>(ChartSettingsSource(*TClientConfig::GetInstance()), nullptr)) {
    Last = this;
}

TTestReportRenderer::~TTestReportRenderer() {
    if (Last == this) Last = nullptr;
}

bool TTestReportRenderer::LoadTemplate(const QString& path) {
    Calls.push_back(QStringLiteral("LoadTemplate"));
    TemplatePath = path;
    return QFileInfo::exists(path);
}

void TTestReportRenderer::ClearVariables() {
    Calls.push_back(QStringLiteral("ClearVariables"));
    Variables.clear();
    Order.clear();
}

void TTestReportRenderer::SetVariable(const QString& name, const QString& text) {
    Variables[name] = text;
    // Variables keeps the last text for a name, while Order gets an entry for each call, so a name
    // set twice is also printed twice.
    Order.emplace_back(name, text);
}

void TTestReportRenderer::SetScale(int horizontal, int vertical) {
    Calls.push_back(QStringLiteral("SetScale"));
    ScaleX = horizontal;
    ScaleY = vertical;
}

void TTestReportRenderer::SetPrintMarks(bool keep) {
    m_Trace->SetPrintMarks(keep);
}

void TTestReportRenderer::SetAnalysisMark(int channel, int sample, int type) {
    Marks[{channel, sample}] = type;
    m_Trace->SetMark(channel, sample, type);
}

void TTestReportRenderer::ClearAnalysisMark(int channel, int sample) {
    Marks.erase({channel, sample});
    m_Trace->ClearMark(channel, sample);
}

void TTestReportRenderer::DrawPage(QPainter& painter, TBedDocument* document) {
    Calls.push_back(QStringLiteral("DrawPage"));
    // The call is already in Calls, but a page that fails here never reaches Drawn.
    if (FailDrawing) throw std::runtime_error("the test renderer fails as asked");
    TraceStart = m_Trace->GetStartPos();
    Drawn.push_back({TemplatePath, TraceStart, m_Trace->GetPaperSpeed(), Variables[QStringLiteral("[Index]")],
                     Variables[QStringLiteral("[Total]")], LogoPath});
    const int cm = ScaleX > 0 ? ScaleX : 38;
    // The variables in three columns of 25 lines, then the trace box.
    painter.save();
    painter.setFont(ReportFont(QStringLiteral("宋体"), 7));
    const int line = cm * 4 / 10;
    int i = 0;
    for (const auto& [name, text] : Order) {
        painter.drawText(cm + (i / 25) * cm * 9, cm + (i % 25) * line, name + QStringLiteral("=") + text);
        ++i;
    }
    painter.restore();
    if (!document) return;
    TBedChartDocument chart(*document);
    m_Trace->SetBedDocument(&chart);
    // One line of space below the 25 text rows: 38 + 26 * 15 = 428 at the default scale.
    TraceTop = cm + 26 * line;
    const int top = TraceTop;
    // q: pixels per centimetre of paper.
    m_Trace->Draw(painter, cm, top, cm * 27, top + cm * 7, cm, cm);
    // chart is local to this call, so the trace must not keep its address.
    m_Trace->SetBedDocument(nullptr);
}
