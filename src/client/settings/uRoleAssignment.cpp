/*
 * Builds a two-list dialog whose tables, captions and save routine all come from a
 * TRoleAssignmentKind, so this code never names a concrete assignment table. LoadLists fills both
 * lists from cloned cursors, and the move buttons then change only the list widgets. The dataset
 * is untouched until SaveAssignment replaces the role's rows with the left list and passes the
 * callback to the owner's save routine.
 */
#include "uRoleAssignment.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <vector>

#include "KVImagePanel.h"
#include "uDialogTitleBar.h"
#include "uClientDataSet.h"
#include "uListItemMoves.h"
#include "uLog.h"
#include "uUserManager.h"

namespace {

QPushButton* AssignmentButton(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, 26);
    return button;
}

// Returns the list and hands its group box back through the reference. The lists cover x 12 to 232
// and 328 to 548 of the 560 wide dialog, which leaves the gap where the 68 wide move buttons stand
// at 246.
QListWidget* AssignmentList(QWidget* parent, const char* boxName, const char* title, const char* name, int left,
                      QGroupBox*& box) {
    box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setGeometry(left, 40, 220, 250);
    auto* layout = new QVBoxLayout(box);
    auto* list = new QListWidget(box);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list);
    return list;
}

}  // namespace

TFrmRoleAssignment::TFrmRoleAssignment(TFrmUserManager* owner, const TRoleAssignmentKind& kind)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_Owner(owner), m_Kind(kind) {
    setObjectName(QString::fromLatin1(kind.ObjectName));
    setWindowTitle(QString::fromUtf8(kind.Caption));
    setFixedSize(560, 340);
    img1 = MakeDialogTitleBar(this, 560, QString::fromUtf8(kind.Caption));
    lstSelectTree = AssignmentList(this, "GroupBoxSelected", kind.SelectedTitle, "lstSelectTree", 12, GroupBoxSelected);
    lstUnSelectTree =
        AssignmentList(this, "GroupBoxUnselected", kind.UnselectedTitle, "lstUnSelectTree", 328, GroupBoxUnselected);
    Button1 = AssignmentButton(this, "Button1", " <", 246, 90, 68);
    Button2 = AssignmentButton(this, "Button2", ">", 246, 124, 68);
    Button7 = AssignmentButton(this, "Button7", "<<", 246, 158, 68);
    Button8 = AssignmentButton(this, "Button8", ">>", 246, 192, 68);
    Button5 = AssignmentButton(this, "Button5", "确定", 366, 302, 80);
    Button6 = AssignmentButton(this, "Button6", "取消", 460, 302, 80);
    connect(Button1, &QPushButton::clicked, this, [this] { MoveItems(lstUnSelectTree, lstSelectTree, false); });
    connect(Button2, &QPushButton::clicked, this, [this] { MoveItems(lstSelectTree, lstUnSelectTree, false); });
    connect(Button7, &QPushButton::clicked, this, [this] { MoveItems(lstUnSelectTree, lstSelectTree, true); });
    connect(Button8, &QPushButton::clicked, this, [this] { MoveItems(lstSelectTree, lstUnSelectTree, true); });
    connect(Button5, &QPushButton::clicked, this, [this] {
        // The save answers through a callback that may run after the dialog is gone; the guarded
        // pointer is null by then and the close is skipped. An unsuccessful save leaves the dialog
        // open with the lists as the user arranged them.
        QPointer<TFrmRoleAssignment> self(this);
        SaveAssignment([self](bool saved) {
            if (saved && self) self->CloseModal(1);
        });
    });
    connect(Button6, &QPushButton::clicked, this, [this] { CloseModal(2); });
    // Centres the dialog on the owner's window and needs the fixed size set above. With the window
    // centre at (960, 540) and the dialog's own centre at (279, 169), the top left corner goes to
    // (681, 371).
    if (QWidget* main = owner ? owner->window() : nullptr) move(main->geometry().center() - rect().center());
    DialogBaseFormCreate();
    // Comes last because it needs both list widgets and reads the tables through m_Kind.
    LoadLists();
}

// Gives 0 for a null item or one without a TIntObject payload, so 0 cannot be told apart from a
// stored id of 0.
int TFrmRoleAssignment::ItemValue(const QListWidgetItem* item) {
    auto* payload = item ? qobject_cast<TIntObject*>(item->data(Qt::UserRole).value<QObject*>()) : nullptr;
    return payload ? payload->m_Value : 0;
}

void TFrmRoleAssignment::AddItem(QListWidget* list, const QString& text, int value) {
    auto* payload = new TIntObject(this);  // the dialog's: it goes with it
    payload->m_Value = value;
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(payload));
    list->addItem(item);
}

// Puts each item on one side: assigned rows go left, and items whose id is not among them go
// right. With items 1, 2 and 3 and an assigned 2, the left list gets 2 and the right list gets 1
// and 3.
void TFrmRoleAssignment::LoadLists() {
    lstSelectTree->clear();
    lstUnSelectTree->clear();
    TClientDataSet* assigned = Assignments();
    TClientDataSet* items = Items();
    // Without the assignments there is no telling which side an item belongs to, so both lists
    // stay empty.
    if (!assigned->Active()) return;
    const QString itemField = QString::fromLatin1(m_Kind.ItemField);
    const QString textField = QString::fromLatin1(m_Kind.ItemTextField);
    // Second cursors: the owner's grids keep their rows. The assignments keep
    // the filter to the current role.
    TClientDataSet rows;
    rows.CloneCursor(assigned, false);
    TClientDataSet names;
    if (items->Active()) names.CloneCursor(items, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        TField* item = rows.FieldByName(itemField);
        // The id itself is the fallback text: an assignment of 12 with no matching item shows as
        // "12". It stays in the left list and is therefore written back on save instead of being
        // dropped.
        QString text = item->AsString();
        if (items->Active() && names.Locate(QStringLiteral("sys_id"), text))
            text = names.FieldByName(textField)->AsString();
        AddItem(lstSelectTree, text, item->AsString().toInt());
    }
    // If the items are not loaded, the left list shows bare ids and the right list stays empty.
    if (!items->Active()) return;
    std::vector<int> taken;
    // A second walk over the same cursor collects the assigned ids; the search below uses them to
    // skip items already on the left.
    for (rows.First(); !rows.Eof(); rows.Next()) taken.push_back(rows.FieldByName(itemField)->AsString().toInt());
    for (names.First(); !names.Eof(); names.Next()) {
        const int id = names.FieldByName(QStringLiteral("sys_id"))->AsString().toInt();
        if (std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
        AddItem(lstUnSelectTree, names.FieldByName(textField)->AsString(), id);
    }
}

void TFrmRoleAssignment::MoveItems(QListWidget* from, QListWidget* to, bool all) { MoveListItems(from, to, all); }

// The callback gets false at once when there is no current role, the assignments are not loaded or
// a write throws. Otherwise it is passed on to the owner's save routine, which reports the result.
void TFrmRoleAssignment::SaveAssignment(std::function<void(bool saved)> then) {
    TClientDataSet* role = m_Owner->CdsRole();
    TClientDataSet* assigned = Assignments();
    if (!role->Active() || role->IsEmpty() || !assigned->Active()) {
        then(false);
        return;
    }
    // Copied before any row changes, because the deletes and the appended rows below both need the
    // same id.
    const QString roleId = role->FieldByName(QStringLiteral("sys_id"))->AsString();
    const QString itemField = QString::fromLatin1(m_Kind.ItemField);
    // The rows are replaced, not compared. Locate starts over after each delete until no row of
    // the role is left, then one row is added per left item. With 2 and 5 stored and 5 and 7 on
    // the left, both old rows go and 5 and 7 are added, so 5 is not doubled.
    try {
        while (assigned->Locate(QStringLiteral("role_sysid"), roleId)) assigned->Delete();
        for (int i = 0; i < lstSelectTree->count(); ++i) {
            assigned->Append();
            assigned->FieldByName(QStringLiteral("role_sysid"))->SetAsString(roleId);
            assigned->FieldByName(itemField)->SetAsString(QString::number(ItemValue(lstSelectTree->item(i))));
            assigned->Post();
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmRoleAssignment::SaveAssignment", "assignment not written: %s", e.what());
        // A failure between Append and Post leaves a half-filled row in insert state; cancelling
        // discards it.
        if (assigned->State() == dsInsert) assigned->Cancel();
        then(false);
        return;
    }
    (m_Owner->*m_Kind.Save)(std::move(then));
}
