#pragma once
// The administration of the hospital data, the users, the roles and what
// each role may use and see (command 5). The user dialog and the two role
// editors work on this form's datasets and save through its waiting saves.
//
// One save at a time: from the sending of a change set to its answer every
// further save is refused (false, nothing sent), and a new connection ends
// the wait for an answer that the lost one can no longer bring.
#include <functional>
#include <memory>

#include "uConfigTableForm.h"

class QAction;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class TActionList;
class TDataSetTableModel;
class TField;

class TFrmUserManager : public TConfigTableForm {
    Q_OBJECT
public:
    static constexpr int kUsers = 1, kRoles = 2, kRoleActions = 3, kRoleDevices = 4, kActions = 6, kDevices = 7,
                         kHospital = 20, kDeviceGroups = 22, kDoctors = 37;
    // How long a waiting save waits for its answer (201 looks, 10 ms apart).
    static constexpr int kSaveCheckMs = 10;
    static constexpr int kSaveWaitMs = 201 * kSaveCheckMs;
    // The end of a waiting save: true only when the server saved it all.
    using TSaved = std::function<void(bool saved)>;

    explicit TFrmUserManager(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmUserManager() override;

    TClientDataSet* CdsUser() const { return m_User.get(); }
    TClientDataSet* CdsRole() const { return m_Role.get(); }
    TClientDataSet* CdsRoleActions() const { return m_RoleActions.get(); }
    TClientDataSet* CdsRoleDevices() const { return m_RoleDevices.get(); }
    TClientDataSet* CdsAction() const { return m_Action.get(); }
    TClientDataSet* CdsDevice() const { return m_Device.get(); }
    TClientDataSet* CdsHospital() const { return m_Hospital.get(); }
    TClientDataSet* CdsDeviceGroup() const { return m_DeviceGroup.get(); }
    TClientDataSet* CdsDoctor() const { return m_Doctor.get(); }

    QTabWidget* RzPageControl1 = nullptr;
    QWidget* TabSheetHospital = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QTableView* DBGrid9 = nullptr;  // hospital
    QTableView* DBGrid2 = nullptr;  // users
    QTableView* DBGrid1 = nullptr;  // roles
    QTableView* DBGrid4 = nullptr;  // the current role's actions
    QTableView* DBGrid5 = nullptr;  // the current role's devices
    QTableView* DBGrid8 = nullptr;  // doctors
    TDataSetTableModel* HospitalModel = nullptr;
    TDataSetTableModel* UserModel = nullptr;
    TDataSetTableModel* RoleModel = nullptr;
    TDataSetTableModel* RoleActionModel = nullptr;
    TDataSetTableModel* RoleDeviceModel = nullptr;
    TDataSetTableModel* DoctorModel = nullptr;

    TActionList* UserMangerAcitonList = nullptr;
    QAction* actDicHospitalRefersh = nullptr;
    QAction* actUserRefersh = nullptr;
    QAction* actUserEdit = nullptr;
    QAction* actUserAdd = nullptr;
    QAction* actRoleRefersh = nullptr;
    QAction* actRoleAdd = nullptr;
    QAction* actRoleSave = nullptr;
    QAction* actRoleActions = nullptr;
    QAction* actRoleDevices = nullptr;
    QAction* actDoctorRefresh = nullptr;
    QAction* actClose = nullptr;
    // The plain buttons, which the rights leave alone (the server does not).
    QToolButton* RzToolButton9 = nullptr;   // hospital "新增"
    QToolButton* RzToolButton27 = nullptr;  // hospital "保存"
    QToolButton* RzToolButtonUserDel = nullptr;

    bool m_SavePending = false;
    std::int32_t m_SaveResult = 0;  // 0 no answer yet, 1 saved, 2 not saved
    std::uint8_t m_EditMode = 0;    // 1 the user dialog adds, 2 it edits the current user

    void RefreshAll();
    // The family's save, one at a time (see above).
    bool SaveTable(int tableId, TClientDataSet* dataSet);
    // Saves that wait for the answer without holding the window thread;
    // then(saved) once it came or the wait ran out. Nothing to send ends at
    // once, saved; a refused or failed send at once, unsaved.
    void SaveUsers(TSaved then) { WaitingSave(kUsers, m_User.get(), std::move(then)); }
    void SaveRoleActions(TSaved then) { WaitingSave(kRoleActions, m_RoleActions.get(), std::move(then)); }
    void SaveRoleDevices(TSaved then) { WaitingSave(kRoleDevices, m_RoleDevices.get(), std::move(then)); }

    QString ActionGetText(TField& field);
    QString DeviceGetText(TField& field);
    QString GroupGetText(TField& field);
    QString RoleGetText(TField& field);

    void actUserEditExecute();
    void actUserAddExecute();
    void actUserDelExecute();
    void actRoleAddExecute();
    void actRoleActionsExecute() { OpenRoleEditor(false); }
    void actRoleDevicesExecute() { OpenRoleEditor(true); }
    void RzToolButton9Click();
    void cdsRoleAfterScroll();

protected:
    void TableLoaded(int tableId) override;
    void TableSaved(int tableId, bool ok) override;
    void NewIdTaken(int tableId) override;
    void LayOut() override;

private:
    void RegisterTexts();
    void BuildPages();
    void WaitingSave(int tableId, TClientDataSet* dataSet, TSaved then);
    void OpenRoleEditor(bool devices);
    QString Text(const char* key, const char* defaultText);

    int m_ConnectionsSeen = 0;
    std::unique_ptr<TClientDataSet> m_User, m_Role, m_RoleActions, m_RoleDevices, m_Action, m_Device, m_Hospital,
        m_DeviceGroup, m_Doctor;
};
