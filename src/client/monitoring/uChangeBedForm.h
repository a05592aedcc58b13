#pragma once
// The change-bed dialog of a stopped record: to a free bed on line now, or
// a pre-change to a bed that is not on line yet (the dispatcher completes
// it when that bed comes on line). Opened modally by the record's window;
// the dispatcher hands it the server's free-bed answer. Main thread only.
#include "uChangeBed.h"
#include "uDataProcessorUser.h"
#include "uDialogBaseForm.h"

class IChangeBedWindow;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfrmChangeBedFrom : public TDialogBaseForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    static constexpr int kAnswerBytes = 206;

    TfrmChangeBedFrom(QWidget* owner, IChangeBedWindow* window, TChangeBedTable table);

    // 0 the on-line choice, 1 the pre-change; pendingBed > 0 allows its cancel.
    void SetChoice(int choice, int pendingBed);
    // The free-bed answer [2,3,5,bed,11, flag of bed 1 .. flag of bed 201].
    void ReceiveFreeBeds(const MemNode* message);
    void ReceiveServerData(const MemNode* message) override { ReceiveFreeBeds(message); }
    int FreeBedCount() const { return m_FreeBedCount; }

    // Published handlers.
    void FormCreate();
    void rdCBOnlineClick();
    void btnReturnClick();
    void btnCancelCBOutlineClick();
    void imgCloseClick();
    void imgCloseMouseMove();
    void imgCloseMouseLeave();

    QFrame* Panel1;
    QRadioButton* rdCBOnline;
    QLabel* lbCBOnline;
    QRadioButton* rdCBOutline;
    QLabel* lbCBOutline;
    QLabel* imgClose;
    QFrame* Panel2;
    QLabel* lbCBBedTarNo;
    QComboBox* cbbTargetBedNo;
    QSpinBox* spCBOutLineNo;
    QPushButton* btnSure;
    QPushButton* btnReturn;
    QPushButton* btnCancelCBOutline;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowNoBedItem();
    void LoadClosePicture(const char* file);

    IChangeBedWindow* m_Window;
    TChangeBedTable m_Table;
    int m_FreeBedCount = 0;
};
