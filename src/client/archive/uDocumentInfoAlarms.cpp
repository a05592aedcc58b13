// The editor's alarm page (the record's alarms filtered by type, parameter
// and time span, on the client's clone of the alarm table) and the auto-stop
// time of the monitoring-settings page.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <set>

#include "uBedDocument.h"
#include "uCommon.h"
#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorMessages.h"
#include "uSocketClient.h"

namespace {

// A time of day with two digits each, 00:00:00 to 23:59:59.
bool IsTimeOfDayText(const QString& text) {
    // Two patterns are needed because the range of the second hour digit depends on the first:
    // after 0 or 1 it may be 0 to 9, after 2 only 0 to 3. So 19:59:59 and 23:00:00 pass, while
    // 24:00:00 and 9:05:00 fail. Being static, both are built once, on the first call.
    static const QRegularExpression early(QStringLiteral("^[0-1][0-9]:[0-5][0-9]:[0-5][0-9]$"));
    static const QRegularExpression late(QStringLiteral("^2[0-3]:[0-5][0-9]:[0-5][0-9]$"));
    return early.match(text).hasMatch() || late.match(text).hasMatch();
}

// Joins the picker's date with the time typed in the edit; the picker's own time is ignored. The
// reading is looser than IsTimeOfDayText, since surrounding blanks and single digits such as 1:5:9
// are accepted. On false, point keeps its former value.
bool ReadPoint(const QDateTimeEdit* picker, const QLineEdit* edit, TDateTime& point) {
    const QTime time = QTime::fromString(edit->text().trimmed(), QStringLiteral("H:m:s"));
    if (!time.isValid()) return false;
    point = DateTimeFromQDateTime(QDateTime(picker->date(), time));
    return true;
}

// Holds the flag up for one scope, early returns included. The destructor clears it whatever it
// was before, so guards must not nest: a handler tests the flag first and makes a guard only when
// it is down.
struct TExitGuard {
    bool& Flag;
    explicit TExitGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TExitGuard() { Flag = false; }
};

// "mm-dd hh:mm:ss", written by hand: the grid shows thousands of them.
QString MonthDayTimeText(const TDateTimeParts& t) {
    // Fixed places: separators at 2, 5, 8 and 11, two digits at 0, 3, 6, 9 and 12. The third of
    // July at 9:05:07 becomes "07-03 09:05:07".
    QChar text[14];
    auto two = [&text](int at, int value) {
        // The remainder keeps this a single digit even for a value above 99; 7 gives "07".
        text[at] = QChar(u'0' + value / 10 % 10);
        text[at + 1] = QChar(u'0' + value % 10);
    };
    two(0, t.Month);
    text[2] = u'-';
    two(3, t.Day);
    text[5] = u' ';
    two(6, t.Hour);
    text[8] = u':';
    two(9, t.Minute);
    text[11] = u':';
    two(12, t.Second);
    // The array has no terminating zero, so the length must be passed. QString copies the
    // characters, which lets the local array go.
    return QString(text, 14);
}

QString TimeOfDayText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

void TFrmDocumentInfo::CdsWarnAfterOpen() {
    if (m_CdsWarn->FindField(QStringLiteral("begin_time")))
        DsWarn->SetGetText(QStringLiteral("begin_time"), [](TField& field) {
            // A row without a begin time shows an empty cell instead of a decoded date.
            if (field.IsNull()) return QString();
            return MonthDayTimeText(DecodeDateTime(field.AsDateTime()));
        });
    DsWarn->SetAlignment(Qt::AlignCenter);
}

// Rebuilds both choice lists from the distinct values in the alarm table. It leaves the table
// unfiltered and does not put an earlier filter back; a caller that wants one must apply it
// afterwards.
void TFrmDocumentInfo::FillAlarmList() {
    const QString all = GetText(QStringLiteral("All"), QStringLiteral("--全部--"));
    for (QComboBox* list : {ComboBox1, ComboBox2}) {
        list->clear();
        // The "All" entry is present even when the table is closed. ApplyAlarmFilter recognises it
        // by its text, so both places must use the same key and default.
        list->addItem(all);
        list->setCurrentIndex(0);
    }
    TClientDataSet& warn = *m_CdsWarn;
    if (!warn.Active()) return;
    const bool wasFiltered = warn.Filtered();
    // Must come before the walk, or values hidden by the current filter would be missing from the
    // lists.
    warn.SetFiltered(false);
    TField* type = warn.FindField(QStringLiteral("warn_type"));
    TField* info = warn.FindField(QStringLiteral("warn_info"));
    // The sets drop repeats and sort: alarms B, A, B give the entries A, B.
    std::set<QString> types, infos;  // QString orders by code units
    for (warn.First(); !warn.Eof(); warn.Next()) {
        if (type) types.insert(type->AsString());
        if (info) infos.insert(info->AsString());
    }
    // The walk ended past the last row, so the cursor goes back to the start.
    warn.First();
    for (const QString& text : types) ComboBox1->addItem(text);
    for (const QString& text : infos) ComboBox2->addItem(text);
    if (wasFiltered) DsWarn->Load(&warn);  // the grid shows every row again
}

// Starts the page afresh: the span runs from the record's start to now, the alarm table is cloned
// again, and both lists stand on "All". The span is only filled in here, not applied, so rows
// outside it show until ApplyAlarmFilter runs.
void TFrmDocumentInfo::Button4Click() {
    if (!m_BedDocument) return;
    const QDateTime start = DateTimeToQDateTime(m_BedDocument->StartTime());
    const QDateTime now = QDateTime::currentDateTime();
    DateTimePickerBegin->setDate(start.date());
    EditBeginTime->setText(TimeOfDayText(start.time()));
    DateTimePickerEnd->setDate(now.date());
    EditEndTime->setText(TimeOfDayText(now.time()));
    TClientDataSet* source = m_BedDocument->CdsDocumentWarn();
    if (source->Active()) {
        m_CdsWarn->CloneCursor(source, true, true);
        CdsWarnAfterOpen();
    }
    FillAlarmList();
    m_CdsWarn->SetFiltered(false);
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
    DsWarn->Load(m_CdsWarn->Active() ? m_CdsWarn.get() : nullptr);
}

// The end is read only when the begin could be read, so after false either value may be unset.
bool TFrmDocumentInfo::AlarmSpan(TDateTime& begin, TDateTime& end) const {
    return ReadPoint(DateTimePickerBegin, EditBeginTime, begin) && ReadPoint(DateTimePickerEnd, EditEndTime, end);
}

// True only for two readable points in order; equal points are accepted. Otherwise the user gets
// one message and the focus returns to the given widget.
bool TFrmDocumentInfo::CheckAlarmSpan(QWidget* focusBack) {
    TDateTime begin = 0, end = 0;
    const char* key = nullptr;
    QString text;
    if (!AlarmSpan(begin, end)) {
        key = "TimeFormatError";
        text = QStringLiteral("时间格式不正确！正确格式为：01:51:19");
    } else if (begin > end) {
        key = "BeginTimeError";
        text = QStringLiteral("开始时间不能迟于结束时间，请重新输入！");
    }
    if (!key) return true;
    ShowInfo(GetText(QString::fromLatin1(key), text));
    focusBack->setFocus();
    return false;
}

void TFrmDocumentInfo::ApplyAlarmFilter() {
    TClientDataSet& warn = *m_CdsWarn;
    if (!warn.Active()) return;
    TDateTime begin = 0, end = 0;
    if (!AlarmSpan(begin, end)) {
        // The filter stays as it was.
        ShowInfo(GetText(QStringLiteral("TimeFormatError"), QStringLiteral("时间格式不正确！正确格式为：01:51:19")));
        return;
    }
    // The old filter is off while its predicate is replaced; SetFiltered(true) below puts the new
    // one to work.
    warn.SetFiltered(false);
    const QString all = GetText(QStringLiteral("All"), QStringLiteral("--全部--"));
    const QString type = ComboBox1->currentText();
    const QString info = ComboBox2->currentText();
    TField* typeField = warn.FindField(QStringLiteral("warn_type"));
    TField* infoField = warn.FindField(QStringLiteral("warn_info"));
    TField* timeField = warn.FindField(QStringLiteral("begin_time"));
    // An index of -1 switches a criterion off, either because "All" is chosen or because the
    // column does not exist. Resolving the indexes here spares a search by name for each row.
    const int typeAt = type != all && typeField ? typeField->Index() : -1;
    const int infoAt = info != all && infoField ? infoField->Index() : -1;
    const int timeAt = timeField ? timeField->Index() : -1;
    // Everything is captured by value because the data set keeps the predicate after this method
    // has returned.
    warn.SetFilter([=](TClientDataSet& row) {
        if (typeAt >= 0 && row.Fields(typeAt)->AsString() != type) return false;
        if (infoAt >= 0 && row.Fields(infoAt)->AsString() != info) return false;
        // Unlike a missing type or text column, a missing time column rejects the row.
        if (timeAt < 0) return false;
        const TDateTime at = row.Fields(timeAt)->AsDateTime();
        // Both ends belong to the span. With an end of 10:05:00, an alarm half a second later is
        // already outside.
        return at >= begin && at <= end;
    });
    warn.SetFiltered(true);
    DsWarn->Load(&warn);
}

void TFrmDocumentInfo::DateTimePickerBeginExit(QDateTimeEdit* sender) {
    // Moving the focus can make Qt raise editingFinished again while a handler is still at work;
    // the inner call must end here.
    if (m_ExitHandling) return;
    const TExitGuard guard(m_ExitHandling);
    if (CheckAlarmSpan(sender)) ApplyAlarmFilter();
}

void TFrmDocumentInfo::EditBeginTimeExit(QLineEdit* sender) {
    if (m_ExitHandling) return;
    const TExitGuard guard(m_ExitHandling);
    // Only the edit just left gets this strict test, so 1:5:9 is refused here although ReadPoint
    // would take it.
    if (!IsTimeOfDayText(sender->text())) {
        ShowInfo(GetText(QStringLiteral("TimeFormatError"), QStringLiteral("时间格式不正确！正确格式为：01:51:19")));
        sender->setFocus();
        return;
    }
    if (CheckAlarmSpan(sender)) ApplyAlarmFilter();
}

void TFrmDocumentInfo::DBGrid3TitleClick(int column) {
    const auto& columns = DsWarn->Columns();
    if (column < 0 || column >= static_cast<int>(columns.size()) || !m_CdsWarn->Active()) return;
    // The header section number is used as an index into the model's columns, hence the range
    // check above.
    const QString field = columns[static_cast<size_t>(column)].Field;
    if (!m_CdsWarn->FindField(field)) return;
    m_CdsWarn->SetIndexFieldNames(field);
    DsWarn->Load(m_CdsWarn.get());
}

void TFrmDocumentInfo::BtnAlterAutoStopMinutesClick() {
    if (!m_BedDocument) return;
    const int minutes = AutoStopMinutes->value();
    TMemPool* pool = m_MemPool ? m_MemPool : GetGlobalMemPool();
    TMemNodeHandle message = MonitorMessages::SetAutoStopMinutes(pool, m_BedDocument->BedNo(), minutes);
    if (!message || !m_SocketClient || !m_SocketClient->Send(message.Get()))
        KV_LOG_WARN("TFrmDocumentInfo::BtnAlterAutoStopMinutesClick", "bed %d: the auto-stop time %d was not sent",
                    m_BedDocument->BedNo(), minutes);
    // Zero stands for monitoring without a time limit, so no countdown is started.
    if (minutes == 0) {
        // A running countdown is left as it is; it shows nothing new while the value is 0.
        Label24->setText(GetText(QStringLiteral("ZeroMonitor"), QStringLiteral("设为0则监护时间无限长")));
        return;
    }
    Label24->setText(GetText(QStringLiteral("Monitor"), QStringLiteral("监护")) + QString::number(minutes) +
                     GetText(QStringLiteral("MinuteStop"), QStringLiteral("分钟停止")));
    // start() on a QTimer that is already running begins its interval again.
    TimerStopMonitor->start();
    LabelStopMonitor->show();
}
