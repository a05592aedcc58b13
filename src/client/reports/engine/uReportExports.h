#pragma once
// The export filters of the user-defined reports, each over the prepared
// pages of the report engine, each showing its progress and overwriting
// the chosen file without asking:
//   frxXLSExport1         a spreadsheet (.xlsx, libxlsxwriter): one cell a memo
//                         at its row and column, page headers and footers kept,
//                         numbers as numbers;
//   frxBMPExport1         one BMP a page,
//   frxJPEGExport1        one JPEG a page: a single page at the chosen name,
//                         several as <name>_1.<ext>, <name>_2.<ext>, ...;
//   frxSimpleTextExport1  UTF-8 text without frames, memos of one height on one
//                         line at their columns, empty lines dropped.
// GUI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "uReportEngine.h"

class QWidget;

class TReportExport : public QObject {
    Q_OBJECT
public:
    TReportExport(const char* name, QString title, QString filter, QString suffix, QObject* parent);

    // The file dialog's title and its "description|pattern" filter.
    const QString& Title() const { return m_Title; }
    const QString& Filter() const { return m_Filter; }
    const QString& Suffix() const { return m_Suffix; }
    // Writes the pages; false (logged) when a file cannot be written.
    // progressParent: the owner of the progress dialog (null: none shown).
    bool Export(const TPreparedReport& report, const QString& fileName, QWidget* progressParent);
    // The files the last export wrote.
    const QStringList& Files() const { return m_Files; }

protected:
    // Writes page by page, calling step(page) after each; false to stop.
    virtual bool Write(const TPreparedReport& report, const QString& fileName,
                       const std::function<bool(int page)>& step) = 0;
    QStringList m_Files;
    TPreparedPageDrawer m_Drawer;

private:
    QString m_Title, m_Filter, m_Suffix;
};

std::unique_ptr<TReportExport> MakeXlsxExport();
std::unique_ptr<TReportExport> MakeBmpExport();
std::unique_ptr<TReportExport> MakeJpegExport();
std::unique_ptr<TReportExport> MakeSimpleTextExport();
