#pragma once

// The blood-pressure list page form: the chosen results as a ruled table
// under the patient lines, one row a measurement, in mmHg or kPa, with the
// page mark in the footer. Its page count comes from the table as it is
// drawn.

#include <QString>

#include "uDateTime.h"
#include "uPageForm.h"
#include "uVitalPage.h"

struct TNibpPageArgs {
    int rangeStart = 1, rangeStop = 0;  // result numbers from 1
    int paperWidthMm = 210, paperHeightMm = 297, leftMarginMm = 13, topMarginMm = 9;
    int unitIndex = 0;  // 0 mmHg, any other kPa
};

class TfrmPrnNIBP : public TPageForm {
    Q_OBJECT
public:
    TfrmPrnNIBP(const TNibpPageArgs& args, TJobPrinter* printer);
    static const TPageFormRow& Row();

    // What the last DrawPage laid out, for tests.
    struct TLayout {
        int tableLeft = 0, tableTop = 0, rowHeight = 0, rowsPerPage = 0, footerY = 0, rowsDrawn = 0;
        QString pageMark;
    };
    const TLayout& Layout() const { return m_Layout; }
    // The cell texts of result n (from 1) as the table prints them.
    QStringList CellTexts(int n) const;
    // x offsets in mm of the cells of result n from the table's left edge.
    static double NumberOffsetMm(int n);

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    TVitalPageGeometry Geometry() const { return {originX, originY, dotsPerCmX, dotsPerCmY}; }
    void DrawTable(TPageCanvas& canvas);

    bool m_KPa;
    bool m_StartKnown = false;
    TDateTime m_Start = 0;
    double m_ColumnCm[3];
    TLayout m_Layout;
};
