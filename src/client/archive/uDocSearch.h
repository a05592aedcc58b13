#pragma once
// The archive's search dialog ("查询档案"): a date range, name, mobile
// phone, record number, outpatient or inpatient number searched through the
// archive window, and the count of one day's filed records, whose answer
// ([2,4,5,count]) the dispatcher writes into the first open dialog.
#include <QString>

#include "uClientViews.h"
#include "uDialogBaseForm.h"
#include "uDocRequests.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TFrmDocManager;

class TFrmDocSearch : public TDialogBaseForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    explicit TFrmDocSearch(TFrmDocManager* owner);

    // IServerReplyReceiver: the count answer.
    void ReceiveServerData(const MemNode* message) override;
    void ReceiveCount(const unsigned char* data, int length);

    void btnSearchClick();
    void btClearClick();
    void btnExitClick();
    void btnCountClick();
    void btnRetClick();
    void btnCountSendClick();

    // The chosen mode and the text it sends.
    TDocSearchMode Mode() const;
    QString SearchText() const;

    QWidget* Panel1;
    QRadioButton* rdDate;
    QRadioButton* rdName;
    QRadioButton* rdPhone;
    QRadioButton* rdDocID;
    QRadioButton* rdOutPID;
    QRadioButton* rdInPID;
    QDateEdit* dtBegin;
    QDateEdit* dtEnd;
    QLineEdit* edName;
    QLineEdit* edPhone;
    QLineEdit* edDocID;
    QLineEdit* edOutPID;
    QLineEdit* edInPID;
    QPushButton* btnSearch;
    QPushButton* btClear;
    QPushButton* btnCount;
    QPushButton* btnExit;
    QWidget* Panel2;
    QDateEdit* dtpDate;
    QLineEdit* edCount;
    QPushButton* btnCountSend;
    QPushButton* btnRet;

private:
    void BuildComponents();
    void ClearTexts();
    bool AllTextsBlank() const;

    TFrmDocManager* m_Manager;
};
