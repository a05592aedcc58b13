/*
 * Lets the user pick one report from a dataset that other code fills. Each showing resets the
 * chosen id, empties the list and fills it at once if the dataset is open, otherwise waits until
 * it opens or the time runs out. OK and a double-click both store the selected row's id and close
 * with 1; Cancel closes with 0. The dataset pointer is read afresh at each check, so the set may
 * be given or opened while the form is already waiting.
 */
#include "uReportOpen.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <exception>

#include "uClientDataSet.h"
#include "uLog.h"
#include "uPendingRequests.h"

void SetReportListColumns(QTreeWidget* list, const QString& number, const QString& name) {
    list->clear();
    list->setColumnCount(2);
    // With stretching on, the second column would take the rest of the view and its width of 300
    // would not hold.
    list->header()->setStretchLastSection(false);
    list->setHeaderLabels({number, name});
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 300);
}

TFrmReportOpen::TFrmReportOpen(QWidget* owner) : TDialogBaseForm(owner, Qt::Dialog) {
    setObjectName(QStringLiteral("FrmReportOpen"));
    setWindowTitle(QStringLiteral("打开报表"));
    setFixedSize(544, 312);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(8, 8, 528, 256);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    ListView1->setFont(font);
    btnOpenReportOk = new QPushButton(QStringLiteral("确定"), this);
    btnOpenReportOk->setObjectName(QStringLiteral("btnOpenReportOk"));
    btnOpenReportOk->setGeometry(356, 274, 80, 28);
    btnOpenReportOk->setDefault(true);
    btnOpenReportCancel = new QPushButton(QStringLiteral("取消"), this);
    btnOpenReportCancel->setObjectName(QStringLiteral("btnOpenReportCancel"));
    btnOpenReportCancel->setGeometry(448, 274, 80, 28);
    connect(btnOpenReportOk, &QPushButton::clicked, this, [this] { btnOpenReportOkClick(); });
    connect(btnOpenReportCancel, &QPushButton::clicked, this, [this] { btnOpenReportCancelClick(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
    DialogBaseFormCreate();
    (void)GetText(QStringLiteral("ReportNo"), QStringLiteral("编号"));
    (void)GetText(QStringLiteral("ReprotName"), QStringLiteral("名称"));
}

TFrmReportOpen::~TFrmReportOpen() = default;

void TFrmReportOpen::showEvent(QShowEvent* event) {
    TDialogBaseForm::showEvent(event);
    FormShow();
}

void TFrmReportOpen::FormShow() {
    // Centres over the owner's top-level window. With its frame centre at (800, 500),
    // rect().center() of this 544 by 312 form is (271, 155), so the form moves to (529, 345).
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - rect().center());
    // The form is reused, so without this a cancelled showing would still give the id of an
    // earlier choice.
    m_ChosenId = QStringLiteral("0");
    SetReportListColumns(ListView1, GetText(QStringLiteral("ReportNo"), QStringLiteral("编号")),
                         GetText(QStringLiteral("ReprotName"), QStringLiteral("名称")));
    // Ends a wait left from an earlier showing before the list is filled or a new wait starts.
    if (m_Wait) m_Wait.reset();
    if (m_List && m_List->Active()) {
        FillList();
        return;
    }
    // The list comes with the owner's reply; it is listed once it is there.
    m_Wait = std::make_unique<TPendingRequests>();
    m_Wait->Add(
        {}, kListWaitMs, [this] { return m_List && m_List->Active(); },
        [this](bool answered) {
            // When the time runs out the list stays empty; OK then does nothing, as there is no
            // row to select.
            if (answered) FillList();
        },
        this, 5);
}

void TFrmReportOpen::FillList() {
    TClientDataSet* ds = m_List;
    if (!ds || !ds->Active()) return;
    try {
        // The dataset belongs to the caller and the loop runs its cursor to the end, so the record
        // number is kept and put back; an empty set has none to restore.
        const int keep = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            auto* item = new QTreeWidgetItem(ListView1);
            item->setText(0, ds->FieldByName(QStringLiteral("sys_id"))->AsString());
            item->setText(1, ds->FieldByName(QStringLiteral("name"))->AsString());
        }
        if (keep > 0) ds->SetRecNo(keep);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmReportOpen", "the report list is not shown: %s", e.what());
    }
}

// Takes the id from column 0. Without a selection it returns false and leaves m_ChosenId alone,
// and the callers then keep the dialog open.
bool TFrmReportOpen::TakeSelected() {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty()) return false;
    m_ChosenId = selected.front()->text(0);
    return true;
}

void TFrmReportOpen::btnOpenReportOkClick() {
    if (TakeSelected()) CloseModal(1);
}

void TFrmReportOpen::ListView1DblClick() {
    if (TakeSelected()) CloseModal(1);
}

void TFrmReportOpen::btnOpenReportCancelClick() {
    CloseModal(0);
}
