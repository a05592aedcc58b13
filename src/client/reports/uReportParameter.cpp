/*
 * Edits a report's parameter rows in a grid, with two date pickers laid over it. Each showing
 * loads the rows, sets the pickers to a week ago and today and writes both dates into the dataset,
 * so the rows change before the user touches anything. Later picker changes take the same path:
 * write the field, post, reload the grid. The execute button closes with 1 unless a date parameter
 * cannot be read or the check throws. The dataset has to be set before the dialog is shown, as the
 * grid loads it then.
 */
#include "uReportParameter.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableView>
#include <exception>

#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uLog.h"

namespace {

// ReadDate's answer for "no date". The check compares with it, so a parameter holding this very
// day counts as invalid too.
const QDate kSentinel(1900, 1, 1);

QDateEdit* MakePicker(const char* name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    picker->resize(251, 19);
    return picker;
}

}  // namespace

TFrmParameterSetting::TFrmParameterSetting(QWidget* owner) : TDialogBaseForm(owner, Qt::Dialog) {
    setObjectName(QStringLiteral("FrmParameterSetting"));
    setWindowTitle(QStringLiteral("参数设置"));
    setFixedSize(548, 251);
    GroupBox1 = new QGroupBox(QStringLiteral("参数列表"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 4, 532, 200);
    DBGridParamSetting = new QTableView(GroupBox1);
    DBGridParamSetting->setObjectName(QStringLiteral("DBGridParamSetting"));
    DBGridParamSetting->setGeometry(8, 20, 516, 172);
    DBGridParamSetting->verticalHeader()->setDefaultSectionSize(19);
    DBGridParamSetting->verticalHeader()->hide();
    GridModel = new TDataSetTableModel(
        {{QStringLiteral("name"), QStringLiteral("参数名称"), true, 116, true},
         {QStringLiteral("caption"), QStringLiteral("标题"), true, 128},
         {QStringLiteral("default_value"), QStringLiteral("缺省值"), true, 250}},
        this);
    DBGridParamSetting->setModel(GridModel);
    GridModel->BindView(DBGridParamSetting);
    // Children of the viewport, not of the grid, so that the cell rectangles from visualRect can
    // be used as their positions unchanged.
    DateTimePicker1 = MakePicker("DateTimePicker1", DBGridParamSetting->viewport());
    DateTimePicker2 = MakePicker("DateTimePicker2", DBGridParamSetting->viewport());
    btnExcute = new QPushButton(QStringLiteral("执行"), this);
    btnExcute->setObjectName(QStringLiteral("btnExcute"));
    btnExcute->setGeometry(360, 214, 80, 28);
    btnExcute->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(452, 214, 80, 28);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { DateTimePicker1Change(); });
    connect(DateTimePicker2, &QDateEdit::dateChanged, this, [this] { DateTimePicker2Change(); });
    connect(btnExcute, &QPushButton::clicked, this, [this] { btnExcuteClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    DialogBaseFormCreate();
    (void)GetText(QStringLiteral("DateTimeInvalid"), QStringLiteral("输入的日期无效"));
}

void TFrmParameterSetting::showEvent(QShowEvent* event) {
    TDialogBaseForm::showEvent(event);
    FormShow();
}

void TFrmParameterSetting::FormShow() {
    // Centred on the main window.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - rect().center());
    GridModel->Load(m_Param);
    GridModel->ApplyColumns(DBGridParamSetting);
    const QDate today = QDate::currentDate();
    {
        // setDate would emit dateChanged and write at once. With the signals blocked, both dates
        // are written exactly once by the calls below, even when a picker already held the same
        // date.
        const QSignalBlocker first(DateTimePicker1);
        const QSignalBlocker second(DateTimePicker2);
        DateTimePicker1->setDate(today.addDays(-7));
        DateTimePicker2->setDate(today);
    }
    // The last row is written before the first. With a single parameter row both calls hit that
    // row, and the later one wins: it ends up with the date of seven days ago.
    DateTimePicker2Change();
    DateTimePicker1Change();
    PlacePickers();
}

void TFrmParameterSetting::PlacePickers() {
    const int column = GridModel->ColumnOf(QStringLiteral("default_value"));
    QDateEdit* pickers[2] = {DateTimePicker1, DateTimePicker2};
    for (int row = 0; row < 2; ++row) {
        const QRect cell = DBGridParamSetting->visualRect(GridModel->index(row, column));
        // A row that does not exist has no valid rectangle. Its picker then goes where the row
        // would be, using the section height of 19 set in the constructor: y = 19 for the second
        // one.
        if (cell.isValid())
            pickers[row]->move(cell.topLeft());
        else
            pickers[row]->move(DBGridParamSetting->columnViewportPosition(column), row * 19);
        pickers[row]->raise();
    }
}

// Leaves the dataset's cursor on the row written. A null, closed or empty dataset is left alone,
// and the grid is then not reloaded.
void TFrmParameterSetting::WriteDate(bool firstRow, const QDate& date) {
    TClientDataSet* ds = m_Param;
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    try {
        if (firstRow)
            ds->First();
        else
            ds->Last();
        ds->Edit();
        ds->FieldByName(QStringLiteral("default_value"))->SetAsString(date.toString(QStringLiteral("yyyy-MM-dd")));
        ds->Post();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParameterSetting", "the date is not written: %s", e.what());
        // A failure after Edit() leaves the row in edit state; cancelling drops the half-made
        // change so that the next write starts from browse state.
        if (ds->State() != dsBrowse) ds->Cancel();
    }
    // Runs after a failure as well, so the grid shows what the dataset really holds.
    GridModel->Reload();
}

void TFrmParameterSetting::DateTimePicker1Change() {
    WriteDate(true, DateTimePicker1->date());
}

void TFrmParameterSetting::DateTimePicker2Change() {
    WriteDate(false, DateTimePicker2->date());
}

// Tries each format first as date and time, then as a plain date; the first match wins and the
// time is dropped. "2024-03-05 14:30" fails the first six formats, fits the last and gives
// 2024-03-05. Empty text matches none.
QDate TFrmParameterSetting::ReadDate(const QString& text) {
    const QString t = text.trimmed();
    static const char* const kFormats[] = {"yyyy-MM-dd", "yyyy-M-d", "yyyy/MM/dd", "yyyy/M/d",
                                           "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd h:mm:ss", "yyyy-MM-dd hh:mm"};
    for (const char* format : kFormats) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid()) return dt.date();
        const QDate d = QDate::fromString(t, QString::fromLatin1(format));
        if (d.isValid()) return d;
    }
    return kSentinel;
}

void TFrmParameterSetting::btnExcuteClick() {
    TClientDataSet* ds = m_Param;
    if (ds && ds->Active()) {
        try {
            // A value still being edited is posted first, so the check below reads it.
            if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Post();
            TField* type = ds->FindField(QStringLiteral("data_type"));
            TField* value = ds->FindField(QStringLiteral("default_value"));
            int row = 0;
            for (ds->First(); !ds->Eof(); ds->Next(), ++row) {
                // Rows of other types are passed over, and if either column is missing no row is
                // checked at all. The row counter keeps step with the cursor, so that a refused
                // value can be selected in the grid.
                if (!type || !value || type->AsString().trimmed() != QString::number(kDateType)) continue;
                if (ReadDate(value->AsString()) != kSentinel) continue;
                DBGridParamSetting->selectRow(row);
                ShowInfo(GetText(QStringLiteral("DateTimeInvalid"), QStringLiteral("输入的日期无效")));
                return;
            }
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmParameterSetting", "the parameters are not checked: %s", e.what());
            // The dialog stays open: parameters that could not be checked are not accepted.
            return;
        }
    }
    CloseModal(1);
}

void TFrmParameterSetting::btnCancelClick() {
    CloseModal(0);
}
