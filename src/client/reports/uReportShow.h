#pragma once
// The runner of the user-defined reports ("报表查看", on the settings tab):
// lists the stored reports, narrows their data to one operator and one
// device group, asks for the parameter values, has the server run the
// report's statements on its read-only account (command 8), lays the results
// out in the report engine, shows them in the embedded preview, prints and
// exports them. Every wait for the server is a bounded wait that never
// blocks the window; a reply that does not come shows "Open Data Failure！".
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "uClientDataSet.h"
#include "uClientViews.h"
#include "uSettingsTabForm.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class QTreeWidget;
class TActionList;
class TFrmParameterSetting;
class TReportEngine;
class TReportExport;
class TReportPreview;

class TFrmReportShow : public TSettingsTabForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    static constexpr std::uint8_t kCommand = 8;
    // The reply wait: 1000 passes of 5 ms.
    static constexpr int kReplyWaitMs = 5000;
    static constexpr int kSlots = 100;  // query slots by sort_no, 1 to 99 used
    static constexpr int kMaxGroups = 201;
    enum TTableId : std::uint8_t { tiUser = 1, tiDevice = 7, tiReport = 8, tiReportSql = 24, tiReportParam = 25,
                                   tiDeviceGroup = 22 };

    explicit TFrmReportShow(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmReportShow() override;

    void RequestTable(int tableId, int flag, int reportId);
    void RequestLookup(int tableId);
    void RequestQuery(int sortNo, const QString& text);
    void ReceiveServerData(const MemNode* message) override;
    void RefreshReportList();
    void OpenReport(const QString& reportId);
    QString PrepareSql(const QString& stored);

    void actReportOpenExecute();
    void actReportPrintExecute();
    void N1Click();
    void N2Click();
    void jpg1Click();
    void txt1Click();
    void actCloseExecute();

    // The query dataset of slot sortNo; null when the slot holds none.
    TClientDataSet* QueryDataSet(int sortNo) const;
    // The group box's group ids (entry 0: "-- All --").
    const std::array<int, kMaxGroups + 1>& GroupIds() const { return m_GroupIds; }
    const QString& DeviceCondition() const { return m_DeviceCondition; }

    TClientDataSet cdsReportList, cdsReport, cdsReportSql, cdsReportParam, cdsUser, cdsDeviceGroup, cdsDevice;

    QTreeWidget* ListView1 = nullptr;
    QComboBox* ComboBox1 = nullptr;  // operator
    QComboBox* ComboBox2 = nullptr;  // group
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QWidget* ToolBar1 = nullptr;
    TActionList* ActionList1 = nullptr;
    QAction* actReportOpen = nullptr;
    QAction* actReportPrint = nullptr;
    QAction* actReportExport = nullptr;
    QAction* actClose = nullptr;
    QMenu* PopupMenuExport = nullptr;
    QToolButton* btnReportExport = nullptr;
    TReportEngine* frxReport = nullptr;
    TReportPreview* frxPreview1 = nullptr;
    TFrmParameterSetting* FrmParameterSetting = nullptr;
    std::unique_ptr<TReportExport> frxXLSExport1, frxBMPExport1, frxJPEGExport1, frxSimpleTextExport1;

protected:
    void LayOut() override;

private:
    bool SendMessage(const QByteArray& message);
    void LoadReply(TClientDataSet& dataSet, const MemNode* message, int from);
    void ListLoaded();
    void OpenStepParameters(int run);
    void OpenStepDevices(int run);
    void OpenStepQueries(int run);
    void OpenStepShow();
    void OpenFailed();
    void ResetSlot(int sortNo);
    void ExportReport(TReportExport& filter, bool spreadsheet);

    std::array<std::unique_ptr<TClientDataSet>, kSlots> m_Slots;
    std::array<int, kMaxGroups + 1> m_GroupIds{};
    QString m_DeviceCondition;
    int m_OpenRun = 0;
};
