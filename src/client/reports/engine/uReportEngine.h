#pragma once
// The report engine of the user-defined reports: loads a template (the
// reader's XML with the bands of uReportBands.h), lays its bands out page by
// page over the report datasets that the runner registers by user name
// ("frxDBDataSet" + sort_no), and draws, prints and hands the prepared pages
// to the preview and the exports. Views are drawn by the page renderer's own
// memo, line and picture code. GUI thread only.
#include <QImage>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "uFr3Template.h"

class IReportPrinter;
class PrintFrxReport;
class QPainter;
class TClientDataSet;

// One laid-out page: its template page and its views, each placed by its
// band's position (ParentLeft, ParentTop) with its text filled in.
struct TPreparedPage {
    int TemplatePage = 0;
    std::vector<TFr3View> Views;
};

// The result of one preparation; shared by the preview and the exports, so
// that clearing the engine leaves what they show.
struct TPreparedReport {
    std::vector<TFr3Page> TemplatePages;
    std::vector<TPreparedPage> Pages;
    // The template as the renderer draws page index (one page, its views).
    TFr3Template PageTemplate(int index) const;
};

// Draws prepared pages with the page renderer at a scale.
class TPreparedPageDrawer {
public:
    TPreparedPageDrawer();
    ~TPreparedPageDrawer();
    TPreparedPageDrawer(const TPreparedPageDrawer&) = delete;
    TPreparedPageDrawer& operator=(const TPreparedPageDrawer&) = delete;

    // Paints the page on the painter at pixels per centimetre.
    void Draw(const TPreparedReport& report, int index, QPainter& painter, int pixelsPerCmX, int pixelsPerCmY);
    // The page as an image at dots per inch (the preview's and the image
    // exports' 96 unless told), white paper.
    QImage Image(const TPreparedReport& report, int index, int dpi = 96);
    // A memo's text as it is drawn ([Date], [Time] filled in).
    QString MemoText(const TFr3View& view) const;

private:
    std::unique_ptr<PrintFrxReport> m_Renderer;
};

// Pixels per centimetre of a resolution: trunc(dpi x 0.393700787).
int PixelsPerCm(int dpi);

class TReportEngine : public QObject {
    Q_OBJECT
public:
    explicit TReportEngine(QObject* parent = nullptr);
    ~TReportEngine() override;

    // The report datasets (not owned) by user name; null removes one.
    void SetDataSet(const QString& userName, TClientDataSet* dataSet);
    TClientDataSet* DataSet(const QString& userName) const;

    // Clears the template and the prepared pages (the current-object name
    // goes empty).
    void Clear();
    // Loads a template from its bytes; false (logged) when it is not one,
    // leaving the engine cleared.
    bool LoadFromBytes(const QByteArray& xml);
    bool HasTemplate() const { return m_Loaded; }
    // The loaded template's bytes as they were loaded (empty when cleared).
    const QByteArray& SaveToBytes() const { return m_Xml; }

    // Lays the template out over the datasets' rows now; an earlier result is
    // dropped. False when there is no template or it holds no report page.
    bool PrepareReport();
    // The name of the last object laid out; empty while nothing is prepared.
    const QString& CurrentObjectName() const { return m_CurrentObject; }
    std::shared_ptr<const TPreparedReport> Prepared() const { return m_Prepared; }
    int PageCount() const { return m_Prepared ? static_cast<int>(m_Prepared->Pages.size()) : 0; }

    // One job of all pages on the printer, its orientation set from the
    // first template page and put back afterwards. False when nothing is
    // prepared, there is no printer, or the job fails.
    bool Print(IReportPrinter& printer, const QString& title);

private:
    QString FillText(const QString& text) const;
    QString FieldText(const QString& dataSet, const QString& field) const;

    std::map<QString, TClientDataSet*> m_DataSets;
    TFr3Template m_Template;
    QByteArray m_Xml;
    bool m_Loaded = false;
    std::shared_ptr<TPreparedReport> m_Prepared;
    QString m_CurrentObject;
    std::unique_ptr<TPreparedPageDrawer> m_Drawer;
};
