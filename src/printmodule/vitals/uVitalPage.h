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

struct TVitalPageRow {
    TPageFormRow form;  // caption, printer job title, PDF suffix
    QString fontName;   // empty: the canvas keeps its face
    QString title;
    int samplesPerSecond = 125;
    // Paper speeds in mm/s with their header texts; the module's
    // respiration speed picks one when speedFromModule is set, else the first.
    double speedMmPerSecond[3] = {6, 6, 6};
    const char* speedText[3] = {"6毫米/秒", "6毫米/秒", "6毫米/秒"};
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
    int SpeedIndex() const;
    // The strip's steps on a canvas of this resolution.
    double XStep(double dotsPerCmX) const;
    double YFactor(double dotsPerCmY) const;

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    int X(double cm) const { return Trunc(originX + dotsPerCmX * cm); }
    int Y(double cm) const { return Trunc(originY + dotsPerCmY * cm); }
    void DrawHeader(TPageCanvas& canvas);
    void DrawFooter(TPageCanvas& canvas);

    TVitalPageRow m_VitalRow;
    std::string m_FilePath;
    int m_Gain;
    int m_PatientSampleCount;
    double m_ColumnCm[3];
    TLayout m_Layout;
};
