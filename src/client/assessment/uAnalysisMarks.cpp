/*
 * Keeps chart marks and report marks in step by sending a change to whichever of the two is bound.
 * The set of channel and sample pairs records what was added, which lets Clear remove those report
 * marks one by one. Bind comes first, since without a chart or report the calls for it are
 * skipped.
 */
#include "uAnalysisMarks.h"

#include "uClientReports.h"
#include "uDrawDocument.h"

int DecelerationMarkType(int kind) {
    switch (kind) {
    case 0: return 4;
    case 1: return 5;
    case 2: return 6;
    case 3: return 8;
    default: return 0;
    }
}

void TAnalysisMarks::Bind(TDrawDocument2* chart, IReportPageRenderer* report) {
    m_Chart = chart;
    m_Report = report;
}

void TAnalysisMarks::Add(int channel, int sample, int type) {
    // The left margin as x means an offset of zero, so the mark belongs to the sample itself.
    if (m_Chart) m_Chart->AddMark(channel, sample, m_Chart->GetLeftMargin(), type);
    if (m_Report) m_Report->SetAnalysisMark(channel, sample, type);
    m_ReportMarks.insert({channel, sample});
}

void TAnalysisMarks::AddAt(int channel, int firstShown, int x, int type) {
    const int margin = m_Chart ? m_Chart->GetLeftMargin() : 0;
    if (m_Chart) m_Chart->AddMark(channel, firstShown, x, type);
    // With 1000 as the first shown sample, x 250 and a margin of 50, the mark is at sample 1200.
    const int sample = firstShown + x - margin;
    if (m_Report) m_Report->SetAnalysisMark(channel, sample, type);
    m_ReportMarks.insert({channel, sample});
}

int TAnalysisMarks::RemoveAt(int channel, int firstShown, int x, int y) {
    if (!m_Chart) return 0;
    const int removed = m_Chart->RemoveMarkAt(channel, firstShown, x, y);
    // The last digit is the mark type: an answer of 12004 is sample 1200 with type 4. The
    // remainder keeps seven digits of sample.
    const int sample = (removed / 10) % 10000000;
    if (removed != 0) {
        if (m_Report) m_Report->ClearAnalysisMark(channel, sample);
        m_ReportMarks.erase({channel, sample});
    }
    return removed;
}

void TAnalysisMarks::Clear() {
    if (m_Chart) {
        m_Chart->ClearAutoMarks();
        m_Chart->ClearMarks();
    }
    if (m_Report)
        for (const auto& [channel, sample] : m_ReportMarks) m_Report->ClearAnalysisMark(channel, sample);
    m_ReportMarks.clear();
}
