// The editor's events page: a named event at a chosen point of the record,
// the event dictionary grown from its pop-up menu, and the event time picker
// turned into a record position (a point is 0.8 s).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uMessageNumbers.h"
#include "uMonitorRecordRules.h"
#include "uWindowMessage.h"

namespace {

// Table numbers, used both when asking for a table and when handing one to OnSaveDataSet. The
// dictionary is requested by number alone, the events with a record id as well.
constexpr int kEventDictionary = 16;
constexpr int kDocumentEvents = 17;
// The waits are in milliseconds.
constexpr int kEventsReloadMs = 10000;
constexpr int kDictionaryWaitMs = 10000;
// The picker's text as the client writes dates.
const QString kPickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

// Binds the widgets of the events, alarm and analgesia pages to their handlers. It must run once
// only: connect() does not drop duplicates, so a second run would make each click act twice.
void TFrmDocumentInfo::ConnectRecordPages() {
    connect(EditPosition, qOverload<int>(&QSpinBox::valueChanged), this, [this] { EditPositionChange(); });
    connect(btnAdd, &QPushButton::clicked, this, &TFrmDocumentInfo::btnAddClick);
    connect(N1, &QAction::triggered, this, &TFrmDocumentInfo::N1Click);
    // A scroll area reports this position relative to its viewport, not to the whole widget, so
    // the viewport has to do the mapping.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuEventDic->popup(DBGrid1->viewport()->mapToGlobal(at)); });
    connect(DBGrid1, &QTableView::clicked, this, [this] { DBGrid1CellClick(); });
    connect(DateTimePicker1, &QDateTimeEdit::dateTimeChanged, this, [this] { DateTimePickerChange(); });

    // activated is emitted only when the user picks an entry, so FillAlarmList and Button4Click
    // can reset the lists without setting off the filter.
    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, [this] { ComboBox1Change(); });
    connect(ComboBox2, qOverload<int>(&QComboBox::activated), this, [this] { ComboBox2Change(); });
    // Begin and end share one handler; the captured widget tells it where to return the focus
    // after a bad entry.
    for (QDateTimeEdit* picker : {DateTimePickerBegin, DateTimePickerEnd})
        connect(picker, &QDateTimeEdit::editingFinished, this, [this, picker] { DateTimePickerBeginExit(picker); });
    for (QLineEdit* edit : {EditBeginTime, EditEndTime})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { EditBeginTimeExit(edit); });
    connect(Button4, &QPushButton::clicked, this, &TFrmDocumentInfo::Button4Click);
    connect(BtnAlterAutoStopMinutes, &QPushButton::clicked, this, &TFrmDocumentInfo::BtnAlterAutoStopMinutesClick);
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { DBGrid3TitleClick(column); });

    connect(CheckDiagnosisOne, &QCheckBox::clicked, this, &TFrmDocumentInfo::CheckDiagnosisOneMouseUp);
    connect(CheckAuto, &QCheckBox::clicked, this, &TFrmDocumentInfo::CheckAutoMouseUp);
    connect(Button6, &QPushButton::clicked, this, &TFrmDocumentInfo::Button6Click);
    connect(ExportButton, &QPushButton::clicked, this, &TFrmDocumentInfo::ExportButtonClick);
    connect(LoadButton, &QPushButton::clicked, this, &TFrmDocumentInfo::LoadButtonClick);
    connect(Button7, &QPushButton::clicked, this, &TFrmDocumentInfo::Button7Click);
}

// The zero point for turning positions into times, in both directions. The happen_time in the
// document table's current row wins over StartTime when its text can be read; an unreadable text
// falls back to StartTime. Without a document the result is an invalid QDateTime.
QDateTime TFrmDocumentInfo::EventStartTime() const {
    if (!m_BedDocument) return {};
    TDateTime start = m_BedDocument->StartTime();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    if (document && document->Active() && !document->IsEmpty()) {
        TField* happen = document->FindField(QStringLiteral("happen_time"));
        TDateTime read = 0;
        if (happen && TextToDateTime(happen->AsString(), read)) start = read;
    }
    return DateTimeToQDateTime(start);
}

// Derives everything that depends on the position: the label, the two time values that btnAddClick
// later stores, and the picker. The local time text is updated even without a document, the
// absolute time only with one.
void TFrmDocumentInfo::EditPositionChange() {
    const int p = EditPosition->value();
    TTocoZeroTexts texts;
    texts.Hour = GetText(QStringLiteral("Hour"), QStringLiteral("时"));
    texts.Minute = GetText(QStringLiteral("Minute"), QStringLiteral("分"));
    texts.Second = GetText(QStringLiteral("Second"), QStringLiteral("秒"));
    m_EventLocalTime = TocoZeroLocalTime(p, texts);
    LabelLocalTime->setText(GetText(QStringLiteral("LabelLocalTime"), QString()) + m_EventLocalTime);
    if (!m_BedDocument) return;
    // p x 0.8 s, to the millisecond.
    m_EventTime = EventStartTime().addMSecs(static_cast<qint64>(p) * 800);
    const QSignalBlocker quiet(DateTimePicker1);  // the picker follows the position, not the other way
    DateTimePicker1->setDateTime(m_EventTime);
}

void TFrmDocumentInfo::btnAddClick() {
    btnAdd->setEnabled(false);
    // Enables the button again on every way out, including the early returns and the error path.
    struct TEnable {
        QPushButton* Button;
        ~TEnable() { Button->setEnabled(true); }
    } enableAgain{btnAdd};
    if (!m_BedDocument) return;
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* events = m_BedDocument->CdsDocumentEvent();
    if (!patient->Active() || patient->IsEmpty()) {
        ShowInfo(GetText(QStringLiteral("PleaseCreateDocument"), QStringLiteral("请先建立档案.")));
        return;
    }
    const QString docId = m_BedDocument->GetDocId();
    const int p = EditPosition->value();
    // One record holds at most one event at a position; record id and position together form the
    // key looked up here.
    if (events->Active() && events->Locate(QStringLiteral("doc_id;doc_pos"), QVariantList{docId, p})) {
        ShowInfo(GetText(QStringLiteral("EventRepeate"), QStringLiteral("此处已有事件记录，请选择其他时间点！")));
        return;
    }
    // Only the test trims; the name is stored as typed.
    if (EditEventName->text().trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("InputEventName"), QStringLiteral("请输入事件名称！")));
        return;
    }
    if (!events->Active()) {
        KV_LOG_WARN("TFrmDocumentInfo::btnAddClick", "record %s: the events table is not open",
                    qPrintable(docId));
        return;
    }
    try {
        // Merging comes before the append, so that earlier changes are no longer pending when the
        // new row is handed over for saving.
        events->MergeChangeLog();
        events->Append();
        events->FieldByName(QStringLiteral("doc_id"))->SetAsString(docId);
        events->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(p);
        events->FieldByName(QStringLiteral("event_type"))->SetAsString(QStringLiteral("1"));
        events->FieldByName(QStringLiteral("event_sysid"))->SetAsString(QStringLiteral("1"));
        events->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(0);
        events->FieldByName(QStringLiteral("event_name"))->SetAsString(EditEventName->text());
        // Both times come from the last run of EditPositionChange, not from the picker, so they
        // fit the 0.8 s grid of the position.
        events->FieldByName(QStringLiteral("local_time"))->SetAsString(m_EventLocalTime);
        events->FieldByName(QStringLiteral("happen_time"))
            ->SetAsString(DateTimeToText(DateTimeFromQDateTime(m_EventTime)));
        events->Post();
    } catch (const std::exception& e) {
        // A failure between Append and Post leaves a half-filled row in edit state, which has to
        // be discarded. If nothing was begun, there is nothing to cancel.
        if (events->State() != TDataSetState::dsBrowse) events->Cancel();
        KV_LOG_ERROR("TFrmDocumentInfo::btnAddClick", "record %s: event not added: %s", qPrintable(docId), e.what());
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // Saving comes before the new request, so that the table asked for can already include this
    // event.
    if (OnSaveDataSet) (void)OnSaveDataSet(kDocumentEvents, events);
    (void)RequestTable(kDocumentEvents, docId.toInt());
    // Shows the new row at once, without waiting for the server.
    DsDocumentEvent->Load(events);
    // The grid shows the events anew once the table has come back (its rows then carry no change).
    AwaitServer(
        {}, kEventsReloadMs, 20, [events] { return events->Active() && events->ChangeCount() == 0; },
        [this, events](bool answered) {
            // The editor may hold another document by the time the answer comes, so the grid is
            // loaded only if the table is still that of the current one.
            if (answered && m_BedDocument && m_BedDocument->CdsDocumentEvent() == events) DsDocumentEvent->Load(events);
        });
    if (m_ClientConfig) m_ClientConfig->ChartSettingsChanged = true;
}

// Adds a name to the event dictionary. The table is asked for before the input box opens, so it
// may arrive while the user is typing; the entry is made at once if it is there and otherwise when
// the wait ends.
void TFrmDocumentInfo::N1Click() {
    (void)RequestDocInfoTable(kEventDictionary);
    QString name;
    const bool confirmed = ShowInputBox(this, GetText(QStringLiteral("AddEventTitle"), QStringLiteral("增加事件字典")),
                                        GetText(QStringLiteral("InputEventName"), QStringLiteral("请输入事件名称：")),
                                        name);
    // Trimmed before the test, so a name of blanks counts as empty; the trimmed form is also the
    // one stored.
    name = name.trimmed();
    if (!confirmed || name.isEmpty()) return;
    if (m_CdsDicEvent->Active()) {
        AddDictionaryEntry(name);
        return;
    }
    // The dictionary asked for before the box has not come yet (a box that
    // answers at once takes no reply meanwhile): the entry waits for it.
    AwaitServer(
        {}, kDictionaryWaitMs, 20, [this] { return m_CdsDicEvent->Active(); },
        [this, name](bool answered) {
            if (answered) {
                AddDictionaryEntry(name);
                return;
            }
            KV_LOG_WARN("TFrmDocumentInfo::N1Click", "no event dictionary came: \"%s\" not added", qPrintable(name));
            ShowInfo(GetText(QStringLiteral("OutOfTime"), QStringLiteral("系统超时，请重新操作！")));
        });
}

// Appends one event under a new id, hands the dictionary over for saving, asks for it again and
// tells the owner window. N1Click calls it only once the dictionary is open.
void TFrmDocumentInfo::AddDictionaryEntry(const QString& name) {
    TClientDataSet& dictionary = *m_CdsDicEvent;
    try {
        // The new id is one above the largest: 1, 2 and 7 give 8, and an empty dictionary gives 1.
        // Gaps are not filled.
        int largest = 0;
        // The field follows the cursor: it reads each row in the loop and, after Append, writes to
        // the new row.
        TField* id = dictionary.FieldByName(QStringLiteral("sys_id"));
        for (dictionary.First(); !dictionary.Eof(); dictionary.Next()) largest = std::max(largest, id->AsInteger());
        const int newId = largest + 1;
        dictionary.Append();
        id->SetAsInteger(newId);
        dictionary.FieldByName(QStringLiteral("out_id"))->SetAsInteger(newId);
        dictionary.FieldByName(QStringLiteral("event_type"))->SetAsInteger(1);
        dictionary.FieldByName(QStringLiteral("event_name"))->SetAsString(name);
        dictionary.Post();
    } catch (const std::exception& e) {
        // Drops the unfinished row, so the dictionary does not stay in insert state.
        if (dictionary.State() != TDataSetState::dsBrowse) dictionary.Cancel();
        KV_LOG_ERROR("TFrmDocumentInfo::N1Click", "\"%s\" not added: %s", qPrintable(name), e.what());
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (OnSaveDataSet) (void)OnSaveDataSet(kEventDictionary, &dictionary);
    (void)RequestDocInfoTable(kEventDictionary);
    // PostMessage only queues the notice, so the main window handles it later, after the save and
    // the request above were issued.
    if (Owner() && !PostMessage(Owner(), WM_RELOAD_EVENT_DICTIONARY))
        KV_LOG_WARN("TFrmDocumentInfo::N1Click", "the main window was not told to reload its event dictionary");
}

// Copies the name from the data set's current row into the edit that btnAddClick reads; the
// clicked cell's index is not used.
void TFrmDocumentInfo::DBGrid1CellClick() {
    TClientDataSet& dictionary = *m_CdsDicEvent;
    if (!dictionary.Active() || dictionary.IsEmpty()) return;
    if (TField* name = dictionary.FindField(QStringLiteral("event_name"))) EditEventName->setText(name->AsString());
}

// Takes only the date from the displayed text; the time of day stays that of the picker's value.
// False means the text does not fit kPickerFormat, and nothing was changed.
bool TFrmDocumentInfo::SetPickerFromText(QDateTimeEdit* picker) {
    const QDateTime shown = QDateTime::fromString(picker->text(), kPickerFormat);
    if (!shown.isValid()) return false;
    // Setting the value would otherwise emit dateTimeChanged and lead back into
    // DateTimePickerChange.
    const QSignalBlocker quiet(picker);
    picker->setDateTime(QDateTime(shown.date(), picker->time()));
    return true;
}

// The reverse of EditPositionChange: turns the picker's time into a position and lets the spin box
// pass on the change.
void TFrmDocumentInfo::DateTimePickerChange() {
    // A text that does not read keeps the picker's value and the position.
    if (!m_BedDocument || !SetPickerFromText(DateTimePicker1)) return;
    const QDateTime start = EventStartTime();
    // An event cannot lie before the record's start, so an earlier time is moved up to it and
    // gives position 0.
    if (DateTimePicker1->dateTime() < start) {
        const QSignalBlocker quiet(DateTimePicker1);
        DateTimePicker1->setDateTime(start);
    }
    const double seconds = start.msecsTo(DateTimePicker1->dateTime()) / 1000.0;
    // 0.00125 is 1/800, points per millisecond. A time 60.5 s after the start gives 75.625, cut to
    // position 75, the last point already reached.
    auto position = static_cast<qint64>(std::trunc(seconds * 1000 * 0.00125));
    if (position > EditPosition->maximum()) {
        position = EditPosition->maximum();
        // If the spin box already stands at its maximum, setValue below emits nothing; this call
        // then brings the picker back to the last position.
        EditPositionChange();
    }
    // A changed value emits valueChanged, and EditPositionChange then sets the picker to the exact
    // time of the point.
    EditPosition->setValue(static_cast<int>(position));
}
