#pragma once
// The partogram of a record scaled into a box of a report page (the
// renderer's Tag-2 boxes): margins proportional to the page's scale, the
// hour and centimetre scales, the dilatation with its alert and action
// lines, the descent and the birth, marks sized from the 7-point font.
#include "uReportBoxPainter.h"

class TClientDataSet;
class QPainter;

class TPrintPartogram : public IReportBoxPainter {
public:
    void SetBedDocument(TBedDocument* document) override;
    void SetMinuteOffset(int) override {}
    void Draw(QPainter& painter, int left, int top, int right, int bottom, int horizontal, int vertical) override;
    int GetDrawnCount() const override { return 0; }

    void FilterPoints(int type);
    // Offsets from the grid's origin: trunc(point_x * hw), trunc(point_y * rh).
    void ChartToPixel(float pointX, float pointY, int& x, int& y) const;

    float MarginX() const { return m_Mx; }
    float MarginY() const { return m_My; }
    float HourWidth() const { return m_Hw; }
    float RowHeight() const { return m_Rh; }

private:
    void DrawGrid(QPainter& painter);
    void DrawPoints(QPainter& painter);

    TBedDocument* m_Document = nullptr;
    TClientDataSet* m_Points = nullptr;
    float m_Mx = 0, m_My = 0;
    float m_Left = 0, m_Top = 0, m_Hw = 0, m_Rh = 0, m_X0 = 0, m_Y0 = 0;
};
