#pragma once
// The maintenance window of the user-defined reports ("报表管理", on the
// settings tab): an administrator names a report, writes its statements (one
// page each, editor over result grid), runs them through the server to try
// them and to give the template real datasets, keeps the parameters that the
// statements name, edits and previews the template, and saves report,
// statements and parameters to the server as change sets (command 7). Every
// wait for the server is a bounded wait that never blocks the window.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "uClientDataSet.h"
#include "uClientViews.h"
#include "uSettingsTabForm.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class TActionList;
class TFrameReportDataQuery;
class TFrmParameterSetting;
class TFrmReportDesigner;
class TFrmReportOpen;
class TReportEngine;
class TReportPreview;

class TFrmReportManager : public TSettingsTabForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    static constexpr std::uint8_t kCommand = 7;
    static constexpr int kReplyWaitMs = 5000;  // 1000 passes of 5 ms
    static constexpr int kSlots = 100;         // query slots by sort_no, 1 to 99 used
    enum TTableId : std::uint8_t { tiReport = 8, tiReportSql = 24, tiReportParam = 25 };

    explicit TFrmReportManager(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmReportManager() override;

    void RequestTable(int tableId, int flag, int reportId);
    void RequestQuery(int sortNo, const QString& text);
    // Sends the dataset's changes; false when nothing went (no changes, a row
    // without its id, or the link did not take it).
    bool SendChanges(int tableId, TClientDataSet& dataSet);
    void ReceiveServerData(const MemNode* message) override;
    QString PrepareSql(const QString& stored);
    void CollectParams(const QString& text);
    void BuildQueryPages();
    void StoreQueryTexts();

    void actReportNewExecute();
    void actReportOpenExecute();
    void actSqlAddExecute();
    void actSqlDeleteExecute();
    void actReportQueryExecute();
    void actReportDesignExecute();
    void actReportPreviewExecute();
    void actReportSaveExecute();
    void actCloseExecute();

    // The statement page and frame of sort_no; null when there is none.
    QWidget* StatementPage(int sortNo) const;
    TFrameReportDataQuery* QueryFrame(int sortNo) const;
    TClientDataSet* QueryDataSet(int sortNo) const;
    int PendingSaves() const { return m_PendingSaves; }
    const QStringList& NameList() const { return m_Names; }

    TClientDataSet cdsReportList, cdsReport, cdsReportSql, cdsReportParam;

    QLabel* Label1 = nullptr;
    QLineEdit* dbedt1 = nullptr;
    QWidget* ToolBar1 = nullptr;
    TActionList* ActionList1 = nullptr;
    QAction *actReportNew = nullptr, *actReportOpen = nullptr, *actSqlAdd = nullptr, *actSqlDelete = nullptr,
            *actReportQuery = nullptr, *actReportDesign = nullptr, *actReportPreview = nullptr,
            *actReportSave = nullptr, *actClose = nullptr;
    QToolButton* btnData = nullptr;
    QMenu* PopupMenuData = nullptr;
    QTabWidget* PageControlMain = nullptr;
    QWidget* TabSheetPreView = nullptr;
    TReportEngine* frxReport = nullptr;
    TReportPreview* frxPreview1 = nullptr;
    TFrmReportOpen* FrmReportOpen = nullptr;
    TFrmParameterSetting* FrmParameterSetting = nullptr;
    TFrmReportDesigner* FrmReportDesigner = nullptr;

protected:
    void LayOut() override;

private:
    bool SendMessage(const QByteArray& message);
    void LoadReply(TClientDataSet& dataSet, const MemNode* message, int from);
    void SaveReplied(int tableId, int result);
    void OpenChosen(int run);
    void OpenLoaded();
    void RunStatements();
    void AddStatementPage(int sortNo, const QString& text);
    void FreeStatementPages();
    void EnsureSlot(int sortNo);
    void ResetSlot(int sortNo);
    void ShowName();
    void NameEdited(const QString& text);
    void UpdateDataActions();
    QString Text(const char* key, const char* text);

    std::array<std::unique_ptr<TClientDataSet>, kSlots> m_Slots;
    QStringList m_Names;
    int m_PendingSaves = 0;
    int m_Run = 0;
};
