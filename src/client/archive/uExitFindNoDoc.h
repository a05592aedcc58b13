#pragma once
// The list of records not filed under a patient that the main window shows
// when the client ends with such records open ("未建档档案列表"): one line a
// record number; a double-click opens the patient-document editor on it.
// The list is built once: a record filed meanwhile keeps its line.
#include <vector>

#include "uDialogBaseForm.h"

class QGroupBox;
class QListWidget;
class IUnfiledRecords;
class TBedDocument;

class TFrmExitFindNoDoc : public TDialogBaseForm {
    Q_OBJECT
public:
    explicit TFrmExitFindNoDoc(QWidget* owner = nullptr);

    // Opens the editor on the selected line's record; nothing without a selection.
    void ListBoxNoDocDblClick();

    QGroupBox* GroupBoxConnect;
    QListWidget* ListBoxNoDoc;

private:
    void FormCreate();
    IUnfiledRecords* m_Main = nullptr;
    std::vector<TBedDocument*> m_Listed;
};
