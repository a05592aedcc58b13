#pragma once
// The analysis marks of an assessment form, set on its chart and in its
// report together: the helper remembers every report mark it set, so a
// clear empties both and a printout never gathers the marks of windows
// analysed earlier.
#include <set>
#include <utility>

class IReportPageRenderer;
class TDrawDocument2;

// The mark type of an engine deceleration kind (0 early, 1 late, 2 variable,
// 3 prolonged): 4, 5, 6, 8; 0 (no mark) for any other kind.
int DecelerationMarkType(int kind);

class TAnalysisMarks {
public:
    // Either may be null (no chart yet, no report renderer registered).
    void Bind(TDrawDocument2* chart, IReportPageRenderer* report);

    // A mark at a record sample.
    void Add(int channel, int sample, int type);
    // A mark where the chart was clicked: sample = first shown + x - the left margin.
    void AddAt(int channel, int firstShown, int x, int type);
    // Removes the chart's mark near the click and the report's mark of the
    // same sample; the chart's answer, sample x 10 + type, 0 for none.
    int RemoveAt(int channel, int firstShown, int x, int y);
    // Empties the chart's marks (manual and automatic) and the report's.
    void Clear();

    // The report marks set now: (channel, sample).
    const std::set<std::pair<int, int>>& ReportMarks() const { return m_ReportMarks; }

private:
    TDrawDocument2* m_Chart = nullptr;
    IReportPageRenderer* m_Report = nullptr;
    std::set<std::pair<int, int>> m_ReportMarks;
};
