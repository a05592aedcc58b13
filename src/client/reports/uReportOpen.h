#pragma once
// The report chooser of the user-defined reports: lists the report list
// dataset (sys_id, name) as it stands once it is loaded, and gives the id of
// the chosen report ("0" until OK). Made once by its owner window and shown
// again for every choice; it sends and receives nothing itself.
#include <QString>
#include <memory>

#include "uDialogBaseForm.h"

class QPushButton;
class QTreeWidget;
class TClientDataSet;
class TPendingRequests;

class TFrmReportOpen : public TDialogBaseForm {
    Q_OBJECT
public:
    // The wait for a report list that has not come yet (the owner's reply wait).
    static constexpr int kListWaitMs = 5000;

    explicit TFrmReportOpen(QWidget* owner);
    ~TFrmReportOpen() override;

    // dsReportOpen: the report list (not owned).
    void SetReportDataSet(TClientDataSet* dataSet) { m_List = dataSet; }
    const QString& ChosenId() const { return m_ChosenId; }

    QTreeWidget* ListView1 = nullptr;
    QPushButton* btnOpenReportOk = nullptr;
    QPushButton* btnOpenReportCancel = nullptr;

    void FormShow();
    void btnOpenReportOkClick();
    void ListView1DblClick();
    void btnOpenReportCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    bool TakeSelected();

    TClientDataSet* m_List = nullptr;
    QString m_ChosenId = QStringLiteral("0");
    std::unique_ptr<TPendingRequests> m_Wait;
};

// Sets a report list's two columns ("编号" 100, "名称" 300 or the language
// table's texts) on a list view, removing its rows and columns.
void SetReportListColumns(QTreeWidget* list, const QString& number, const QString& name);
