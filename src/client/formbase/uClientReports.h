#pragma once
// The seam between the forms that print and the report machinery: the page
// renderer that fills a report template and draws one page (the trace boxes
// through TPrintDocument), the print preview window and the printer. The
// report library supplies the renderer through this header's own factory
// and the preview through TClientFormRegistry; printing always goes through
// an IReportPrinter (the system's printer, or a test's).
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QWidget;
class TBaseForm;
class TBedDocument;
class TPrintDocument;

// Draws one report page from a template and its variables.
class IReportPageRenderer {
public:
    virtual ~IReportPageRenderer() = default;
    // Clears the template store and loads the .fr3 file; false when it is
    // missing (the renderer has told the user) or unreadable.
    virtual bool LoadTemplate(const QString& path) = 0;
    // The first report page's paper width and the last one's height (mm).
    virtual QSizeF PaperSizeMm() const = 0;
    virtual QPageLayout::Orientation TemplateOrientation() const = 0;
    virtual void ClearVariables() = 0;
    // Sets or replaces one variable, a bracketed name such as "[Age]".
    virtual void SetVariable(const QString& name, const QString& text) = 0;
    // Canvas pixels per template unit (pixels per centimetre across and down).
    virtual void SetScale(int horizontal, int vertical) = 0;
    virtual void SetLogo(const QString& path, int size, int top, int left) = 0;
    // The trace renderer of the trace boxes (start, channel, speed, marks).
    virtual TPrintDocument& Trace() = 0;
    // Marks placed here show in the trace boxes when set; when clear,
    // DrawPage takes the marks from the record's analysis events.
    virtual void SetPrintMarks(bool keep) = 0;
    virtual void SetAnalysisMark(int channel, int sample, int type) = 0;
    virtual void ClearAnalysisMark(int channel, int sample) = 0;
    // Paints one page; throws std::exception on a drawing failure.
    virtual void DrawPage(QPainter& painter, TBedDocument* document) = 0;
};

// The report renderers: a factory registered under a name ("PrintFrxReport").
class TReportRenderers {
public:
    using TFactory = std::function<std::unique_ptr<IReportPageRenderer>()>;
    static void Register(const QString& name, TFactory factory);
    static void Unregister(const QString& name);
    static bool Has(const QString& name);
    // A new renderer; null when nobody registered the name.
    static std::unique_ptr<IReportPageRenderer> Create(const QString& name);
};

// The print preview window (registered as a form, "TFrmPrintViewBase").
class IPrintPreview {
public:
    virtual ~IPrintPreview() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetPaperName(const QString& name) = 0;
    virtual void SetPaperSize(double widthMm, double heightMm) = 0;
    // The preview's page image, on which the owner lets a renderer paint.
    virtual QPainter* GetReportCanvas() = 0;
    virtual void SetPageNavigationVisible(bool visible) = 0;
    virtual void SetBedDocument(TBedDocument* document) = 0;
    virtual void SetCloseAfterUpload(bool close) = 0;
    // A report of several pages that the preview draws itself with the
    // owner's renderer: the "_Two" templates, the trace pages after the
    // first, FIGO mode, the minutes of a strip, the analysis window and the
    // page kind (0 NST, 1 CST/OCT). A preview of one page ignores it.
    virtual void SetReportSource(TBedDocument* document, IReportPageRenderer* renderer, bool twins, int tracePages,
                                 bool figo, int pageMinutes, int rangeStart, int rangeEnd, int kind) {
        (void)document, (void)renderer, (void)twins, (void)tracePages, (void)figo, (void)pageMinutes,
            (void)rangeStart, (void)rangeEnd, (void)kind;
    }
    // The owner's print routine, run by the preview's print button.
    std::function<void()> OnPrint;
    // The print button ("开始打印"): OnPrint, then the export and upload.
    virtual void sbnPrintClick() = 0;
    // Shows the preview without waiting, in front.
    virtual void ShowFront() = 0;
};

// A new preview of the one registered as "TFrmPrintViewBase", owned by the
// caller (its owner widget is the form). Without one: logged, the form's box
// "此功能尚未提供：TFrmPrintViewBase" (key FormNotAvailable), null.
std::unique_ptr<IPrintPreview> MakePrintPreview(TBaseForm& form);

// One printer: its presence, resolution and orientation, and one job.
class IReportPrinter {
public:
    virtual ~IReportPrinter() = default;
    virtual bool Present() const = 0;
    // Dots per inch across and down; 0 when it cannot tell.
    virtual int ResolutionX() const = 0;
    virtual int ResolutionY() const = 0;
    virtual QPageLayout::Orientation Orientation() const = 0;
    virtual void SetOrientation(QPageLayout::Orientation orientation) = 0;
    virtual void SetTitle(const QString& title) = 0;
    // Starts the job; false when it cannot.
    virtual bool BeginDoc() = 0;
    virtual bool Printing() const = 0;
    // The job's painter while it runs.
    virtual QPainter* Painter() = 0;
    // The next page of the running job; false when there is no job or the
    // printer refuses it.
    virtual bool NewPage() = 0;
    virtual void EndDoc() = 0;
    virtual void Abort() = 0;
};

// The printer the client's forms print on: the system's default printer
// unless a test has put its own in place (ownership stays with the caller;
// null puts the system's back).
IReportPrinter& ReportPrinter();
void SetReportPrinter(IReportPrinter* printer);
