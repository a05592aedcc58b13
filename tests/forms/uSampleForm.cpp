/*
 * Builds a form with fixed texts, positions and sizes, so that tests know what it shows before the
 * language table changes anything. The constructor creates and names the components first and
 * hands over to CommonBaseFormCreate at the end. After that the form acts as a message target:
 * Dispatch records new-data messages for the tests and passes the others to the base class.
 */
#include "uSampleForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "uMessageNumbers.h"

namespace {

// Returns the object with its own type, so creating, naming and assigning fit in one expression.
template <typename T>
T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace

TFrmSampleForm::TFrmSampleForm(QWidget* owner) : TCommonBaseForm(owner) {
    setWindowTitle(QStringLiteral("示例窗口"));
    resize(520, 380);
    // Child widgets without a font of their own inherit these 10 points.
    QFont base = font();
    base.setPointSize(10);
    setFont(base);

    LabelName = Named(new QLabel(QStringLiteral("姓名"), this), "LabelName");
    LabelName->setToolTip(QStringLiteral("病人姓名"));
    LabelName->setGeometry(10, 10, 80, 22);
    // Keeps an empty object name, unlike the other components, so it has no name by which a table
    // row could be found.
    LabelUnnamed = new QLabel(QStringLiteral("无名"), this);
    LabelUnnamed->setGeometry(10, 40, 80, 22);
    EditName = Named(new QLineEdit(this), "EditName");
    EditName->setGeometry(100, 10, 150, 22);

    CheckBoxAlarm = Named(new QCheckBox(QStringLiteral("报警"), this), "CheckBoxAlarm");
    CheckBoxAlarm->setGeometry(270, 10, 90, 22);
    SpinEditSpeed = Named(new QSpinBox(this), "SpinEditSpeed");
    SpinEditSpeed->setGeometry(370, 10, 60, 22);
    DateEditBirth = Named(new QDateEdit(QDate(1990, 5, 17), this), "DateEditBirth");
    DateEditBirth->setGeometry(370, 40, 120, 22);

    GroupBoxBed = Named(new QGroupBox(QStringLiteral("床位"), this), "GroupBoxBed");
    GroupBoxBed->setGeometry(270, 70, 220, 60);
    // The parent is the group box, so 10,25 is counted from its corner, which puts the button at
    // 280,95 on the form.
    RadioButtonA = Named(new QRadioButton(QStringLiteral("A床"), GroupBoxBed), "RadioButtonA");
    RadioButtonA->setGeometry(10, 25, 80, 22);

    PageControlMain = Named(new QTabWidget(this), "PageControlMain");
    PageControlMain->setGeometry(10, 140, 500, 180);
    // The pages start without a parent; addTab hands each one to the tab widget, which then
    // deletes it.
    TabSheetMonitor = Named(new QWidget, "TabSheetMonitor");
    TabSheetArchive = Named(new QWidget, "TabSheetArchive");
    TabSheetSettings = Named(new QWidget, "TabSheetSettings");
    PageControlMain->addTab(TabSheetMonitor, QStringLiteral("监护"));
    PageControlMain->addTab(TabSheetArchive, QStringLiteral("档案"));
    PageControlMain->addTab(TabSheetSettings, QStringLiteral("设置"));

    GridRecords = Named(new QTableWidget(2, 3, TabSheetMonitor), "GridRecords");
    GridRecords->setGeometry(5, 5, 480, 130);
    // Setting the labels also creates the header items, which are null before that and which
    // DescribeSampleForm reads without a check.
    GridRecords->setHorizontalHeaderLabels(
        {QStringLiteral("床号"), QStringLiteral("姓名"), QStringLiteral("开始时间")});
    GridRecords->horizontalHeader()->resizeSection(0, 60);
    GridRecords->horizontalHeader()->resizeSection(1, 100);
    GridRecords->horizontalHeader()->resizeSection(2, 120);

    ButtonOk = Named(new QPushButton(QStringLiteral("确定"), this), "ButtonOk");
    ButtonOk->setToolTip(QStringLiteral("保存并关闭"));
    ButtonOk->setGeometry(10, 335, 90, 30);

    ActionPrint = Named(new QAction(QStringLiteral("打印"), this), "ActionPrint");
    addAction(ActionPrint);

    // Comes last, when the components exist with their names, texts and geometry.
    CommonBaseFormCreate();
}

// Stores a copy together with the thread the call runs on, so a test can see where a message was
// delivered. The copy is taken before Result becomes 1 and keeps the value that arrived; the
// sender sees the 1 through the reference.
void TFrmSampleForm::Dispatch(TMessage& message) {
    if (message.Msg == WM_BED_NEW_DATA) {
        m_Received.push_back({message, QThread::currentThread()});
        message.Result = 1;
        return;
    }
    TCommonBaseForm::Dispatch(message);
}
