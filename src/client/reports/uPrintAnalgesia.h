#pragma once
// The three labour-analgesia channels of a record in the report renderer's
// Tag-3 boxes: one centimetre of paper a grid column (20 s, 25 points),
// three stacked bands of 0 to 100 over 360 value units, a solid line every
// minute and every 20 units, dotted lines between, value labels every 12
// columns, clock and elapsed-minute labels below the box every 2 minutes.
// Grid and traces take the pen colour of the canvas; the trace pen is 4
// pixels wide above 100 pixels a centimetre (printers). Boxes of a page
// continue the record where the previous box ended. Main thread only.
#include <QString>
#include <vector>

#include "uReportBoxPainter.h"

class TLanguageTable;

class TPrintAnalgesia : public IReportBoxPainter {
public:
    static constexpr int kNoEnd = 999999;

    // The unit words come from language under "TPrintAnalgesia" (none when null).
    explicit TPrintAnalgesia(TLanguageTable* language);

    void SetBedDocument(TBedDocument* document) override { m_Document = document; }
    void SetMinuteOffset(int minutes) override { m_MinuteOffset = minutes; }
    void SetStartPos(int position) { m_StartPos = position; }
    // Drawing stops before this point; below 1: no limit.
    void SetEndPos(int position) { m_EndPos = position >= 1 ? position : kNoEnd; }
    // One box; vertical is not used. The start moves past the box.
    void Draw(QPainter& painter, int left, int top, int right, int bottom, int horizontal, int vertical) override;
    int GetDrawnCount() const override { return m_DrawnMinutes; }

    int StartPos() const { return m_StartPos; }
    int EndPos() const { return m_EndPos; }
    int MinuteOffset() const { return m_MinuteOffset; }
    const QString& MinuteText() const { return m_MinuteText; }
    // The labels of the last box: the value labels and the time labels,
    // each with the point its text starts at.
    struct TLabel {
        int X = 0, Y = 0;
        QString Text;
    };
    const std::vector<TLabel>& ValueLabels() const { return m_ValueLabels; }
    const std::vector<TLabel>& TimeLabels() const { return m_TimeLabels; }

private:
    struct TBox {
        int Left, Top, Right, Bottom, HScale;
        double Scale;
    };
    void DrawGrid(QPainter& painter, const TBox& box);
    void DrawLabels(QPainter& painter, const TBox& box);
    void DrawTraces(QPainter& painter, const TBox& box);

    TBedDocument* m_Document = nullptr;
    QString m_MinuteText;
    QString m_SecondText;
    int m_DrawnMinutes = 0;
    int m_MinuteOffset = 0;
    int m_StartPos = 0;
    int m_EndPos = kNoEnd;
    std::vector<TLabel> m_ValueLabels;
    std::vector<TLabel> m_TimeLabels;
};
