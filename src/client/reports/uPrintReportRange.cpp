// The CTG report window's range on the overview, its pages, the preview of
// one page, printing one page and the page navigation.
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uReportPages.h"
#include "uReportPrintJob.h"
#include "uSelectionBand.h"

namespace {
const char* const kRangeTag = "TFrmPrintReportForm";

int ScreenDpi() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}
}  // namespace

int TFrmPrintReportForm::ScreenPixelsPerCm() const {
    return ReportPixelsPerCm(ScreenDpi());
}

void TFrmPrintReportForm::PlaceLabel2() {
    Label2->move(LabelPrnTime->x() - Label2->width() - 5, Label2->y());
}

// Marks a range with two separate clicks, tracked in m_SelState: 0 is no range, 1 a first end
// waiting for the second, 2 a finished range. The right button drops the range in both modes. With
// RzCheckBox1 checked the left button does nothing here, because ImageCTGMouseDown has already set
// the range.
void TFrmPrintReportForm::ImageCTGMouseUp(Qt::MouseButton button, int x) {
    if (!m_DrawDocument) return;
    if (button == Qt::RightButton) {
        ClearSelection();
        return;
    }
    if (RzCheckBox1->isChecked()) return;
    if (m_SelState == 0 || m_SelState == 2) {
        // Has to come first, since it puts m_SelState back to 0.
        ClearSelection();
        m_SelStartX = m_SelEndX = m_MarkX = x;
        m_MarkDir = 1;
        m_SelState = 1;
        ImageCTG->setCursor(Qt::SizeHorCursor);
        m_SelStartPos = m_DrawDocument->XToPos(x);
        return;
    }
    m_SelEndX = x;
    m_SelState = 2;
    ImageCTG->unsetCursor();
    m_SelEndPos = m_DrawDocument->XToPos(x);
    m_CurPage = 1;
    DrawPreviewPage();
}

void TFrmPrintReportForm::ImageCTGMouseMove(int x) {
    if (!m_DrawDocument || RzCheckBox1->isChecked() || m_SelState != 1) return;
    // The band between the first end and the pointer, one column at a time:
    // a column is inverted when the band takes it and again when it gives it back.
    const int direction = m_MarkX < x ? 1 : -1;
    // m_MarkX is the last column handled, so a change of direction has to toggle that column
    // first. From 100 to 103 the columns 101 to 103 are inverted; going back to 101 toggles 103
    // here and 102 and 101 below, which restores the picture.
    if (direction != m_MarkDir) {
        InvertColumns(*ImageCTG, m_MarkX, m_MarkX);
        m_MarkDir = direction;
    }
    if (m_MarkX != x) {
        InvertColumns(*ImageCTG, m_MarkX + direction, x);
        m_MarkX = x;
    }
    m_SelEndX = x;
    m_SelEndPos = m_DrawDocument->XToPos(x);
    LabelPrnTime->setText(QString::number(RangeMinutes(m_SelStartPos, m_SelEndPos)));
    PlaceLabel2();
}

// Places the overview at the scroll position and then lays the band over it. The selection methods
// also call it with an unchanged position, just to renew the band. In automatic mode it drops the
// range instead.
void TFrmPrintReportForm::ScrollBar1Change() {
    if (!m_DrawDocument) return;
    if (RzCheckBox1->isChecked() && m_SelState != 0) {
        m_SelState = 0;
        m_CurPage = 1;
    }
    const int position = ScrollBar1->value();
    // A sample is a third of the paper speed wide in pixels: position 100 is sample 300 at speed 1
    // and sample 100 at speed 3. The lower bound of 1 prevents a division by zero.
    m_DrawDocument->SetStartPos(position * 3 / std::max(1, m_DrawDocument->GetPaperSpeed()));
    if (m_SelState == 1 || m_SelState == 2) {
        // The ends are picture columns, so they move against the scroll while their sample
        // positions stay. Scrolling from 0 to 50 takes an end from column 200 to 150; an end
        // outside the picture may be negative.
        m_SelStartX += m_LastScrollPos - position;
        m_SelEndX += m_LastScrollPos - position;
        const int low = std::min(m_SelStartX, m_SelEndX);
        const int high = std::max(m_SelStartX, m_SelEndX);
        if (high > low) InvertColumns(*ImageCTG, low + 1, high);
        m_MarkX = high;
        m_MarkDir = 1;
    }
    m_LastScrollPos = position;
}

// The state must be 0 before the scroll handler runs, or the band would be inverted again. The
// ends keep their sample positions, so a later DrawPreviewPage still uses the last range.
void TFrmPrintReportForm::ClearSelection() {
    m_CurPage = 1;
    m_SelState = 0;
    ScrollBar1Change();
}

void TFrmPrintReportForm::BitBtnSelLeftClick() {
    m_CurPage = 1;
    // Whichever end lies further left is moved. Sample 0 is as many columns left of the picture as
    // the overview is scrolled: column -300 at scroll position 300.
    if (m_SelEndX < m_SelStartX) {
        m_SelEndX = -ScrollBar1->value();
        m_SelEndPos = 0;
    } else {
        m_SelStartX = -ScrollBar1->value();
        m_SelStartPos = 0;
    }
    ScrollBar1Change();
    DrawPreviewPage();
}

void TFrmPrintReportForm::BitBtnSelRightClick() {
    m_CurPage = 1;
    // The right-hand end grows by the scroll distance still left, and its sample position becomes
    // the sample count. The preview takes its minutes and pages from the sample positions, not
    // from the columns.
    const int grow = ScrollBar1->maximum() - ScrollBar1->value();
    if (m_SelEndX < m_SelStartX) {
        m_SelStartX += grow;
        m_SelStartPos = SampleCount();
    } else {
        m_SelEndX += grow;
        m_SelEndPos = SampleCount();
    }
    ScrollBar1Change();
    DrawPreviewPage();
}

void TFrmPrintReportForm::BitBtnSelAllClick() {
    m_CurPage = 1;
    // Both ends from the band shown now: nothing of an older band stays inverted.
    if (m_SelState != 0) {
        m_SelState = 0;
        ScrollBar1Change();
    }
    m_SelStartX = m_SelEndX = 0;
    // With equal ends the first call below moves the start and the second the end. State 1 lets
    // the scroll handler invert the band between them, and state 2 afterwards keeps mouse moves
    // from dragging it.
    m_SelState = 1;
    BitBtnSelLeftClick();
    BitBtnSelRightClick();
    m_SelState = 2;
}

void TFrmPrintReportForm::SetChartSpeed(int speed) {
    if (!m_DrawDocument) return;
    m_DrawDocument->SetPaperSpeed(speed);
    int screenWidth = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenWidth = screen->geometry().width();
    // The record's width in pixels less 150 samples, which are two minutes at 75 samples a minute.
    // Speed 3 and 9000 samples give 9000 - 150 = 8850; a short record gets the screen width.
    const int maximum = std::max(speed * SampleCount() / 3 - speed * 150 / 3, screenWidth);
    {
        // Signals are held back so that no handler runs while m_LastScrollPos is still the old
        // one; ClearSelection below places the overview once.
        const QSignalBlocker block(ScrollBar1);
        ScrollBar1->setRange(0, maximum);
        ScrollBar1->setValue(0);
        ScrollBar1->setPageStep(speed * 25);
    }
    m_LastScrollPos = 0;
    ClearSelection();
}

void TFrmPrintReportForm::SetChartSpeed(double speed) {
    if (!m_DrawDocument) return;
    const int whole = static_cast<int>(speed);
    m_DrawDocument->SetPaperSpeed(whole);
    int screenWidth = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenWidth = screen->geometry().width();
    const int maximum = std::max(static_cast<int>(speed * SampleCount() / 3 - speed * 150 / 3), screenWidth);
    {
        const QSignalBlocker block(ScrollBar1);
        ScrollBar1->setRange(0, maximum);
        ScrollBar1->setValue(0);
        ScrollBar1->setPageStep(static_cast<int>(speed * 25));
    }
    m_LastScrollPos = 0;
    ClearSelection();
}

QString TFrmPrintReportForm::SpeedText() const {
    if (!m_CurReport) return {};
    auto* self = const_cast<TFrmPrintReportForm*>(this);
    return PaperSpeedText(m_CurReport->PaperSpeed, m_CurReport->Index, m_ClientConfig ? m_ClientConfig->Grid2CM : 2,
                          [self](const QString& key, const QString& def) { return self->GetText(key, def); });
}

void TFrmPrintReportForm::SizePreview() {
    const int dpi = ScreenDpi();
    const QSizeF paper = m_PrintFrxReport->PaperSizeMm();
    // Millimetres to pixels by way of inches: A4 at 96 dots per inch gives 793 by 1122. The size
    // belongs to the loaded template, so LoadTemplate has to run before this method.
    const int height = static_cast<int>(dpi * paper.height() * 0.0393700787);
    const int width = static_cast<int>(dpi * paper.width() * 0.0393700787);
    if (m_Preview.size() != QSize(width, height)) m_Preview = QImage(std::max(width, 1), std::max(height, 1),
                                                                     QImage::Format_RGB32);
    m_Preview.fill(Qt::white);
    ImagePreview->resize(m_Preview.size());
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
}

void TFrmPrintReportForm::ShowPageLabels() {
    lblPaper->setText(QStringLiteral("%1/%2").arg(m_CurPage).arg(m_PageCount));
}

// Draws m_CurPage from the range, the report's settings and the check boxes. The template is
// loaded first because the paper size and the trace width come from it, and the page count depends
// on that width.
void TFrmPrintReportForm::DrawPreviewPage() {
    if (!m_CurReport || !m_BedDocument) return;
    const int cm = ScreenPixelsPerCm();
    KV_LOG_DEBUG(kRangeTag, "ipixelPerInchX=%d ipixelPerCmX=%d", ScreenDpi(), cm);
    m_PrintFrxReport->LoadTemplate(TemplatePath(m_CurReport->FileName));
    SizePreview();
    const int minutes = RangeMinutes(m_SelStartPos, m_SelEndPos);
    LabelPrnTime->setText(QString::number(minutes));
    PlaceLabel2();
    const double v = m_CurReport->PaperSpeed;
    const int width = m_PrintFrxReport->GetTraceWidth();
    // A cloud report has one assessment page per FHR channel after its strip pages: 3 strip pages
    // and 2 channels make 5, of which 4 and 5 are assessments. The navigation relies on this
    // order.
    m_PageCount = ReportPageCount(minutes, v, width) + (IsCloud() ? FhrChannels() : 0);
    LabelPrnPage->setText(QString::number(m_PageCount));
    lblPaper->setText(QStringLiteral("1/%1").arg(m_PageCount));
    PrintFrxReport& r = *m_PrintFrxReport;
    r.SetVariable(QStringLiteral("[Page]"), QString::number(m_CurPage));
    r.SetVariable(QStringLiteral("[PageTotal]"), QString::number(m_PageCount));
    r.SetVariable(QStringLiteral("[PaperSpeed]"), SpeedText());
    TPrintDocument& trace = r.Trace();
    trace.SetPaperSpeed(v);
    trace.SetCTGStandard(static_cast<int>(m_CurReport->CTGChartStandard));
    trace.SetStartPos(PageStartSample(std::min(m_SelStartPos, m_SelEndPos), width, v, m_CurPage));
    trace.SetEndPos(CheckBoxSelectOnly->isChecked() ? std::max(m_SelStartPos, m_SelEndPos) : 0);
    trace.SetTwinsSeparate(CheckBoxDivide->isChecked());
    r.SetScale(cm, cm);
    try {
        // The painter lives inside the try block, so it is closed before the widget is updated,
        // even after an exception.
        QPainter painter(&m_Preview);
        r.DrawPage(painter, m_BedDocument);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kRangeTag, "the preview page is not drawn: %s", e.what());
    }
    ImagePreview->update();
    LabelPrnText->clear();
}

// Prepare sets the page's own values only. The chart standard, the end position and the twins
// setting come from DrawPreviewPage, as does m_PageCount, so the preview has to be drawn before
// printing.
void TFrmPrintReportForm::PrintPage(int page) {
    if (!m_CurReport || !m_BedDocument) return;
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        ShowInfo(GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机")));
        return;
    }
    PrintFrxReport& r = *m_PrintFrxReport;
    TReportPageJob job;
    job.Prepare = [this, &r, page] {
        TPrintDocument& trace = r.Trace();
        r.LoadTemplate(TemplatePath(m_CurReport->FileName));
        const double v = m_CurReport->PaperSpeed;
        trace.SetStartPos(PageStartSample(std::min(m_SelStartPos, m_SelEndPos), r.GetTraceWidth(), v, page));
        r.SetVariable(QStringLiteral("[Page]"), QString::number(page));
        r.SetVariable(QStringLiteral("[PageTotal]"), QString::number(m_PageCount));
        r.SetVariable(QStringLiteral("[PaperSpeed]"), SpeedText());
        trace.SetPaperSpeed(v);
    };
    job.Title = GetText(QStringLiteral("MonitorReport"), QStringLiteral("胎儿监护报告"));
    job.Tag = kRangeTag;
    job.Document = m_BedDocument;
    job.ScreenPixelsPerCm = ScreenPixelsPerCm();
    PrintReportPageJob(printer, r, job);
}

void TFrmPrintReportForm::DrawAssessmentOf(int channel) {
    SetAssessmentTicks(channel);
    DrawAssessmentPage(TemplatePath(QStringLiteral("ThreeClass.fr3")));
}

void TFrmPrintReportForm::sbnFirstClick() {
    if (m_CurPage != 1) {
        m_CurPage = 1;
        DrawPreviewPage();
    }
    ShowPageLabels();
}

void TFrmPrintReportForm::sbnPriorClick() {
    if (m_CurPage > 1) {
        const int fetuses = FhrChannels();
        // The page being entered is tested. With 5 pages and 2 fetuses the strip pages end at 3,
        // so going from 5 to 4 draws the assessment of fetus 1, and from 4 to 3 a strip page.
        if (IsCloud() && m_PageCount - fetuses < m_CurPage - 1) {
            --m_CurPage;
            DrawAssessmentOf(m_CurPage - (m_PageCount - fetuses));
        } else {
            --m_CurPage;
            DrawPreviewPage();
        }
    }
    ShowPageLabels();
}

void TFrmPrintReportForm::sbnNextClick() {
    if (m_CurPage < m_PageCount) {
        const int fetuses = FhrChannels();
        // The page being left is tested here: with 5 pages and 2 fetuses, page 2 leads to a strip
        // page, but page 3 leads to page 4 and fetus 1.
        if (!IsCloud() || m_CurPage < m_PageCount - fetuses) {
            ++m_CurPage;
            DrawPreviewPage();
        } else {
            ++m_CurPage;
            // The assessment page of the fetus the page stands for.
            DrawAssessmentOf(m_CurPage - (m_PageCount - fetuses));
        }
    }
    ShowPageLabels();
}

void TFrmPrintReportForm::sbnLastClick() {
    if (m_CurPage != m_PageCount) {
        m_CurPage = m_PageCount;
        if (IsCloud())
            DrawAssessmentOf(FhrChannels());
        else
            DrawPreviewPage();
    }
    ShowPageLabels();
}
