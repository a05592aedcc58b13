#pragma once

// The page form of every waveform printout: the hospital name, title and
// logo, the patient header with the paper speed and page number, a column
// of waveform strips and the footer with the signature line. A pair is one
// row of data (TVitalPageRow); printing and preview are the page form's.

#include <QString>
#include <string>

#include "uPageCanvas.h"
#include "uPageForm.h"
#include "uWaveStrip.h"

// What a selection dialog passes its page form.
struct TVitalPageArgs {
    std::string filePath;
    int rangeStart = 0, rangeStop = 0, sampleCount = 0;
    int paperWidthMm = 210, paperHeightMm = 297, leftMarginMm = 13, topMarginMm = 9;
    int pageCount = 1, gain = 10;
    bool onlySelected = false;
};

// Where a vital-sign page stands on its canvas: the margins' origin and
// the scale, lengths in cm truncated to canvas units.
struct TVitalPageGeometry {
    int originX = 0, originY = 0;
    double dotsPerCmX = 1, dotsPerCmY = 1;
    int X(double cm) const { return Trunc(originX + dotsPerCmX * cm); }
    int Y(double cm) const { return Trunc(originY + dotsPerCmY * cm); }
};
// The top of every vital-sign page: the font face (kept when empty), the
// hospital name, the title and, when the host asks for it, the logo.
void DrawVitalPageTop(TPageCanvas& canvas, const TVitalPageGeometry& g, const QString& fontName,
                      const QString& title);
// The patient lines in three columns (offsets in cm) and "诊    断：";
// returns the patient-line row reached.
int DrawVitalPatientLines(TPageCanvas& canvas, const TVitalPageGeometry& g, const double columnCm[3]);
// The footer at y: address and telephone, the signature line 12 cm in
// (10 on B5) and, when asked for, the hint text.
void DrawVitalFooter(TPageCanvas& canvas, const TVitalPageGeometry& g, int y, const QString& signature);

struct TVitalPageRow {
    TPageFormRow form;  // caption, printer job title, PDF suffix
    QString fontName;   // empty: the canvas keeps its face
    QString title;
    int samplesPerSecond = 125;
    // Paper speeds in mm/s with their header texts; the module's
    // respiration speed picks one when speedFromModule is set, else the
    // first (a pair with its own speed index overrides SpeedIndex).
    double speedMmPerSecond[5] = {6, 6, 6, 6, 6};
    const char* speedText[5] = {"6毫米/秒", "6毫米/秒", "6毫米/秒", "6毫米/秒", "6毫米/秒"};
    bool speedFromModule = false;
    double yDivisor = 10;  // sample values a cm at x1: 58 * yDivisor / 10
    TWaveStripStyle strip;
};

class TVitalPageForm : public TPageForm {
    Q_OBJECT
public:
    TVitalPageForm(const TVitalPageArgs& args, const TVitalPageRow& row, TJobPrinter* printer);

    // Where the last DrawPage put things, for tests.
    struct TLayout {
        int firstStripTop = 0, stripPitch = 0, footerY = 0, headerRows = 0;
        int stripFirstSample[5]{};
        QString speedLine;
    };
    const TLayout& Layout() const { return m_Layout; }
    int StripsPerPage() const;
    virtual int SpeedIndex() const;
    virtual int SamplesPerSecond() const { return m_VitalRow.samplesPerSecond; }
    // The strip's steps on a canvas of this resolution.
    double XStep(double dotsPerCmX) const;
    virtual double YFactor(double dotsPerCmY) const;
    virtual TWaveStripStyle StripStyle() const { return m_VitalRow.strip; }

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;
    int m_Gain;

private:
    TVitalPageGeometry Geometry() const { return {originX, originY, dotsPerCmX, dotsPerCmY}; }
    int X(double cm) const { return Geometry().X(cm); }
    int Y(double cm) const { return Geometry().Y(cm); }
    void DrawHeader(TPageCanvas& canvas);
    void DrawFooter(TPageCanvas& canvas);

    TVitalPageRow m_VitalRow;
    std::string m_FilePath;
    int m_PatientSampleCount;
    double m_ColumnCm[3];
    TLayout m_Layout;
};
