#pragma once
// The print preview of the report pages: the owner draws page 1 on the
// page image, the preview scrolls it and, with a report source, pages
// through a multi-page report by drawing each page itself with the owner's
// renderer. Its print button runs the owner's print routine.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "uClientBaseForm.h"
#include "uClientReports.h"

class QLabel;
class QPainter;
class QScrollArea;
class QToolButton;
class TBedDocument;
class TClientConfig;

class TFrmPrintViewBase : public TClientBaseForm, public IPrintPreview {
    Q_OBJECT
public:
    explicit TFrmPrintViewBase(QWidget* owner);
    ~TFrmPrintViewBase() override;

    // The template of a page and the strip its trace boxes start with.
    static QString PageTemplate(int page, bool figo, bool twins, int figoLanguage, int kind);
    static int StripIndex(int page, bool figo);

    QWidget* Widget() override { return this; }
    void SetPaperName(const QString& name) override;
    void SetPaperSize(double widthMm, double heightMm) override;
    QPainter* GetReportCanvas() override;
    void SetPageNavigationVisible(bool visible) override { m_ShowPageNavigation = visible; }
    void SetBedDocument(TBedDocument* document) override;
    void SetCloseAfterUpload(bool close) override { m_CloseAfterUpload = close; }
    void sbnPrintClick() override;
    void ShowFront() override;
    // Ignored without a document or a renderer; n trace pages make n + 1 pages.
    void SetReportSource(TBedDocument* document, IReportPageRenderer* renderer, bool twins, int tracePages,
                         bool figo, int pageMinutes, int rangeStart, int rangeEnd, int kind) override;

    // The hand-over after the owner printed: page bitmaps, the PDF and its
    // upload (off the window thread), the report upload notice and the wait
    // dialog. then runs when it has ended (not after a refused server folder).
    void ExportAndUpload(std::function<void()> then);
    // The FIGO report's pages as bitmaps and, into a folder the user picks,
    // as one PDF.
    void FigoExport();
    bool SendUploadNotice(const QString& text, std::uint8_t kind);
    // An export or a FIGO PDF is under way (the print button waits for it).
    bool Exporting() const { return m_Exporting; }

    void btnPrevClick();
    void btnNextClick();
    void sbnCloseClick() { close(); }

    int CurPage() const { return m_CurPage; }
    int PageCount() const { return m_PageCount; }
    bool CloseAfterUpload() const { return m_CloseAfterUpload; }
    // The page image (the canvas's work is finished first).
    const QImage& PageImage();
    QSize ScrollRange() const { return m_ScrollRange; }

    QWidget* PanelToolbar = nullptr;
    QToolButton *sbnFit = nullptr, *sbnAll = nullptr, *sbnWidth = nullptr;
    QToolButton *btnPrev = nullptr, *btnNext = nullptr, *sbnPrint = nullptr, *sbnClose = nullptr;
    QLabel *LabelCur = nullptr, *Label1 = nullptr, *LabelTol = nullptr;
    QScrollArea* ScrollBoxRpt = nullptr;
    QWidget* PanelSimple = nullptr;
    QWidget* ImageReport = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class TPageImage;
    void BuildControls();
    void ShowPage(const QString& templatePath, int strip);
    void ShowPageNumber(int page);
    void UpdatePageLabels();
    void EndCanvas();
    int ScreenDpi() const;
    QString ExportDocId() const;
    void ExportPages(const QString& docId, const QString& result, std::function<void()> then);
    void UploadEnded(const QString& docId, const QString& result, std::function<void()> then, bool finished);
    void ShowWaitDialog(const QString& text, std::function<void()> then);
    bool SavePageBitmap(const QString& path);
    // Runs work on a worker thread; end runs on this thread when it is done
    // (true) or after boundMs (false). Nothing when this form goes first.
    void RunOffThread(std::function<void()> work, int boundMs, std::function<void(bool finished)> end);

    int m_CurPage = 0;
    int m_PageCount = 0;
    bool m_IsTwins = false;
    bool m_IsFIGO = false;
    int m_PageMinutes = 0;
    int m_RangeStart = 0, m_RangeEnd = 0;
    int m_AnalyseKind = 0;
    bool m_ShowPageNavigation = false;
    bool m_CloseAfterUpload = false;
    bool m_Exporting = false;
    IReportPageRenderer* m_Report = nullptr;
    TBedDocument* m_BedDocument = nullptr;
    TClientConfig* m_Config = nullptr;
    QImage m_Image;
    std::unique_ptr<QPainter> m_Canvas;
    QSize m_ScrollRange;
};
