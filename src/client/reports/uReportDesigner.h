#pragma once
// The template editor of the report maintenance window: the template's XML
// in a plain editor, a check that reads it and lists its pages, bands and
// views and the report datasets and fields it names against the window's
// query slots, a preview with the slots as they stand, and loading from and
// saving to a .fr3 file. The layout is edited as text: there is no visual
// layout editing. Modal; OK hands the checked template back.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "uDialogBaseForm.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TClientDataSet;
class TReportEngine;
class TReportPreview;

// The report dataset of a user name ("frxDBDataSet" + sort_no); null when no slot holds it.
using TReportDataSetLookup = std::function<TClientDataSet*(const QString& userName)>;

// A new template: one A4 portrait report page, margins 10 mm, PascalScript.
QByteArray NewReportTemplate();

// The check of a template: lines that describe it, and the problems found
// (unreadable XML, a dataset without slot, a field its dataset lacks, what
// the engine does not draw). Ok when the template can be loaded.
struct TReportTemplateCheck {
    bool Ok = false;
    QStringList Lines;
    QStringList Problems;
};
TReportTemplateCheck CheckReportTemplate(const QByteArray& xml, const TReportDataSetLookup& dataSet);

class TFrmReportDesigner : public TDialogBaseForm {
    Q_OBJECT
public:
    static constexpr const char* kFileFilter = "FastReport (*.fr3)";
    static constexpr const char* kExtension = "fr3";

    explicit TFrmReportDesigner(QWidget* owner, TReportDataSetLookup dataSet);
    ~TFrmReportDesigner() override;

    // The template to edit; empty starts a new one.
    void SetTemplate(const QByteArray& xml);
    QByteArray Template() const;

    // Fills the check list; true when the template can be loaded.
    bool btnCheckClick();
    // Lays the template out over the slots and shows it; true when it has pages.
    bool btnPreviewClick();
    // Through the open and save choosers; true when a file was read or written.
    bool btnLoadClick();
    bool btnSaveClick();
    void btnOkClick();
    void btnCancelClick();
    bool LoadFile(const QString& fileName);
    bool SaveFile(const QString& fileName);

    QPlainTextEdit* MemoTemplate = nullptr;
    QListWidget* ListCheck = nullptr;
    TReportPreview* frxPreview = nullptr;
    QPushButton *btnCheck = nullptr, *btnPreview = nullptr, *btnLoad = nullptr, *btnSave = nullptr,
                *btnOk = nullptr, *btnCancel = nullptr;

private:
    TReportDataSetLookup m_DataSet;
    std::unique_ptr<TReportEngine> m_Engine;
};
