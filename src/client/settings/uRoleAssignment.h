#pragma once
// The editor of what the current role of the administration form is given:
// the items assigned (left) and the others (right), moved between the lists
// and saved as the role's rows of the assignment table. The actions editor
// and the devices editor are this dialog over two pairs of tables.
#include <QObject>
#include <QString>
#include <functional>

#include "uDialogBaseForm.h"

class QGroupBox;
class QListWidget;
class QPushButton;
class TClientDataSet;
class TFrmUserManager;
class TKVImagePanel;

// A list item's payload: the item's sys_id.
class TIntObject : public QObject {
    Q_OBJECT
public:
    explicit TIntObject(QObject* owner) : QObject(owner) {}
    int m_Value = 0;
};

struct TRoleAssignmentKind {
    const char* ObjectName;
    const char* Caption;
    const char* SelectedTitle;
    const char* UnselectedTitle;
    TClientDataSet* (TFrmUserManager::*Assignments)() const;
    const char* ItemField;
    TClientDataSet* (TFrmUserManager::*Items)() const;
    const char* ItemTextField;
    void (TFrmUserManager::*Save)(std::function<void(bool saved)> then);
};

class TFrmRoleAssignment : public TDialogBaseForm {
    Q_OBJECT
public:
    TFrmRoleAssignment(TFrmUserManager* owner, const TRoleAssignmentKind& kind);

    TKVImagePanel* img1 = nullptr;
    QGroupBox* GroupBoxSelected = nullptr;
    QGroupBox* GroupBoxUnselected = nullptr;
    QListWidget* lstSelectTree = nullptr;
    QListWidget* lstUnSelectTree = nullptr;
    QPushButton* Button1 = nullptr;  // " <"
    QPushButton* Button2 = nullptr;  // ">"
    QPushButton* Button7 = nullptr;  // "<<"
    QPushButton* Button8 = nullptr;  // ">>"
    QPushButton* Button5 = nullptr;  // 确定
    QPushButton* Button6 = nullptr;  // 取消

    void LoadLists();
    static void MoveItems(QListWidget* from, QListWidget* to, bool all);
    // The role's rows written anew and saved; then(saved) once the answer
    // came or the wait ran out.
    void SaveAssignment(std::function<void(bool saved)> then);
    // The sys_id an item stands for.
    static int ItemValue(const class QListWidgetItem* item);

private:
    void AddItem(QListWidget* list, const QString& text, int value);
    TClientDataSet* Assignments() const { return (m_Owner->*m_Kind.Assignments)(); }
    TClientDataSet* Items() const { return (m_Owner->*m_Kind.Items)(); }

    TFrmUserManager* m_Owner;
    TRoleAssignmentKind m_Kind;
};
