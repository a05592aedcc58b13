/*
 * Lets the user pick one search criterion, turns it into a condition text and hands it to the
 * archive window, which does the sending. The checked radio button decides everything: Mode reads
 * it, SearchText builds the matching condition from that button's field, and btnSearchClick passes
 * both on. Two panels share the same area, one for searching and one for counting, and only one is
 * visible at a time. The count comes back later through ReceiveServerData, so nothing here waits
 * for an answer.
 */
#include "uDocSearch.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "uDocManager.h"
#include "uMemPool.h"

namespace {

constexpr const char* kDateFormat = "yyyy-MM-dd";

QString DateText(const QDate& date) {
    return date.toString(QString::fromLatin1(kDateFormat));
}

}  // namespace

// The owner must not be null, because the click handlers use m_Manager without a check.
// BuildComponents has to run before the dates are set, since it creates the date fields.
TFrmDocSearch::TFrmDocSearch(TFrmDocManager* owner) : TDialogBaseForm(owner, Qt::Window | Qt::FramelessWindowHint),
                                                      m_Manager(owner) {
    setObjectName(QStringLiteral("FrmDocSearch"));
    setWindowTitle(QStringLiteral("查询档案"));
    BuildComponents();
    DialogBaseFormCreate();
    // FormCreate: the last three days, and today to count.
    const QDate today = QDate::currentDate();
    // On the 10th this gives the 7th to the 10th, which SearchText sends as the 7th 00:00 to the
    // 11th 00:00.
    dtBegin->setDate(today.addDays(-3));
    dtEnd->setDate(today);
    dtpDate->setDate(today);
}

void TFrmDocSearch::BuildComponents() {
    setFixedSize(455, 338);
    auto* title = new QLabel(QStringLiteral("查询档案"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    title->setGeometry(36, 0, 300, 30);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgTitle"));
    icon->setGeometry(6, 5, 20, 20);
    icon->setStyleSheet(QStringLiteral("background: #3c8dbc; border-radius: 4px;"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 30, 455, 308);
    // The group is exclusive by default, so checking one button unchecks the others and a click
    // cannot uncheck the chosen one. Mode relies on this.
    auto* group = new QButtonGroup(this);
    auto radio = [&](const char* name, const char* caption, int top) {
        auto* r = new QRadioButton(QString::fromUtf8(caption), Panel1);
        r->setObjectName(QString::fromLatin1(name));
        r->setGeometry(40, top, 90, 26);
        group->addButton(r);
        return r;
    };
    auto edit = [&](const char* name, int top) {
        auto* e = new QLineEdit(Panel1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(140, top, 270, 26);
        return e;
    };
    rdDate = radio("rdDate", "日   期", 10);
    dtBegin = new QDateEdit(Panel1);
    dtBegin->setObjectName(QStringLiteral("dtBegin"));
    dtBegin->setGeometry(140, 10, 120, 26);
    dtBegin->setDisplayFormat(QString::fromLatin1(kDateFormat));
    dtBegin->setCalendarPopup(true);
    auto* dash = new QLabel(QStringLiteral("——"), Panel1);
    dash->setObjectName(QStringLiteral("lbDash"));
    dash->setGeometry(264, 10, 22, 26);
    dtEnd = new QDateEdit(Panel1);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    dtEnd->setGeometry(290, 10, 120, 26);
    dtEnd->setDisplayFormat(QString::fromLatin1(kDateFormat));
    dtEnd->setCalendarPopup(true);
    rdName = radio("rdName", "姓   名", 46);
    edName = edit("edName", 46);
    rdPhone = radio("rdPhone", "手机号", 82);
    edPhone = edit("edPhone", 82);
    rdDocID = radio("rdDocID", "档案号", 118);
    edDocID = edit("edDocID", 118);
    rdOutPID = radio("rdOutPID", "门诊号", 154);
    edOutPID = edit("edOutPID", 154);
    rdInPID = radio("rdInPID", "住院号", 190);
    edInPID = edit("edInPID", 190);
    rdName->setChecked(true);
    // Takes the parent as an argument, unlike the two helpers above, because both panels use it.
    auto button = [](QWidget* parent, const char* name, const char* caption, int left, int top) {
        auto* b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, 86, 30);
        return b;
    };
    btnSearch = button(Panel1, "btnSearch", "查询", 32, 240);
    btClear = button(Panel1, "btClear", "清除", 132, 240);
    btnCount = button(Panel1, "btnCount", "统计", 232, 240);
    btnExit = button(Panel1, "btnExit", "退出", 332, 240);
    connect(btnSearch, &QPushButton::clicked, this, &TFrmDocSearch::btnSearchClick);
    connect(btClear, &QPushButton::clicked, this, &TFrmDocSearch::btClearClick);
    connect(btnCount, &QPushButton::clicked, this, &TFrmDocSearch::btnCountClick);
    connect(btnExit, &QPushButton::clicked, this, &TFrmDocSearch::btnExitClick);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // Same rectangle as Panel1, so the two must never be shown together; btnCountClick and
    // btnRetClick hide one before showing the other.
    Panel2->setGeometry(0, 30, 455, 308);
    auto* dateLabel = new QLabel(QStringLiteral("日期"), Panel2);
    dateLabel->setObjectName(QStringLiteral("lbCountDate"));
    dateLabel->setGeometry(60, 40, 70, 26);
    dtpDate = new QDateEdit(Panel2);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setGeometry(140, 40, 200, 26);
    dtpDate->setDisplayFormat(QString::fromLatin1(kDateFormat));
    dtpDate->setCalendarPopup(true);
    auto* countLabel = new QLabel(QStringLiteral("档案总数"), Panel2);
    countLabel->setObjectName(QStringLiteral("lbCount"));
    countLabel->setGeometry(60, 90, 70, 26);
    edCount = new QLineEdit(QStringLiteral("---"), Panel2);
    edCount->setObjectName(QStringLiteral("edCount"));
    edCount->setGeometry(140, 90, 200, 26);
    edCount->setReadOnly(true);
    btnCountSend = button(Panel2, "btnCountSend", "进行统计", 110, 180);
    btnRet = button(Panel2, "btnRet", "返回", 250, 180);
    connect(btnCountSend, &QPushButton::clicked, this, &TFrmDocSearch::btnCountSendClick);
    connect(btnRet, &QPushButton::clicked, this, &TFrmDocSearch::btnRetClick);
    Panel2->hide();
}

// Name is the fallback and is not tested itself. A new radio button needs its own line here, or
// its searches would run as name searches.
TDocSearchMode TFrmDocSearch::Mode() const {
    if (rdDate->isChecked()) return TDocSearchMode::DateRange;
    if (rdPhone->isChecked()) return TDocSearchMode::Phone;
    if (rdDocID->isChecked()) return TDocSearchMode::RecordNumber;
    if (rdOutPID->isChecked()) return TDocSearchMode::OutpatientId;
    if (rdInPID->isChecked()) return TDocSearchMode::InpatientId;
    return TDocSearchMode::Name;
}

QString TFrmDocSearch::SearchText() const {
    switch (Mode()) {
        case TDocSearchMode::DateRange:
            // The end date is moved one day on because a bare date means 00:00: with the 10th
            // chosen, the upper bound is the 11th, so records made during the 10th are still
            // found.
            return LastTimeBetweenCondition(DateText(dtBegin->date()), DateText(dtEnd->date().addDays(1)));
        case TDocSearchMode::RecordNumber:
            // No percent signs are added here, unlike the cases below, so a number matches as a
            // whole unless the user types a wildcard.
            return RecordNumberCondition(edDocID->text());
        case TDocSearchMode::InpatientId:
            return ContainsCondition(QStringLiteral("inpatient_id"), edInPID->text());
        case TDocSearchMode::OutpatientId:
            return ContainsCondition(QStringLiteral("outpatient_id"), edOutPID->text());
        case TDocSearchMode::Phone:
            return ContainsCondition(QStringLiteral("phone"), edPhone->text());
        default:
            return ContainsCondition(QStringLiteral("name"), edName->text());
    }
}

bool TFrmDocSearch::AllTextsBlank() const {
    // Text made of spaces only counts as blank.
    for (const QLineEdit* e : {edDocID, edOutPID, edInPID, edName, edPhone})
        if (!e->text().trimmed().isEmpty()) return false;
    return true;
}

void TFrmDocSearch::btnSearchClick() {
    const TDocSearchMode mode = Mode();
    // A date range needs no typed text. For the other modes an empty field would give the pattern
    // '%%', which matches any text.
    if (mode != TDocSearchMode::DateRange && AllTextsBlank()) return;
    const QString text = SearchText();
    (void)m_Manager->SendPatientRequest(mode, text);  // logged when not sent
    // A record number goes out twice with the same condition, once for the patients and once for
    // the documents.
    if (mode == TDocSearchMode::RecordNumber) {
        (void)m_Manager->SendDocumentRequest(mode, text);
        m_Manager->SkipNextPatientSearch();
    }
}

// Empties the text fields only; the dates and the chosen radio button stay as they are.
void TFrmDocSearch::ClearTexts() {
    for (QLineEdit* e : {edDocID, edOutPID, edInPID, edName, edPhone}) e->clear();
}

void TFrmDocSearch::btClearClick() {
    ClearTexts();
    // While the name field is hidden or disabled it cannot take the focus, so then only the texts
    // are cleared and the chosen criterion stays.
    if (edName->isEnabled() && edName->isVisible()) {
        rdName->setChecked(true);
        edName->setFocus();
    }
}

// Hides the dialog without destroying it, so the dates and the last count are still there when it
// is shown again.
void TFrmDocSearch::btnExitClick() {
    ClearTexts();
    rdName->setChecked(true);
    hide();
}

void TFrmDocSearch::btnCountClick() {
    Panel1->hide();
    Panel2->show();
}

void TFrmDocSearch::btnRetClick() {
    Panel2->hide();
    Panel1->show();
}

void TFrmDocSearch::btnCountSendClick() {
    (void)m_Manager->SendCountRequest(DateText(dtpDate->date()));  // logged when not sent
}

void TFrmDocSearch::ReceiveServerData(const MemNode* message) {
    if (message) ReceiveCount(message->buffer, message->use_size);
}

void TFrmDocSearch::ReceiveCount(const unsigned char* data, int length) {
    // Seven bytes are three of header and four of count; further bytes are accepted and ignored.
    if (!data || length < 7 || data[0] != 2 || data[1] != 4 || data[2] != 5) return;
    // The count is little-endian: 2C 01 00 00 reads as 300. Each byte is widened to unsigned
    // before its shift, since a top byte of 80 or more shifted by 24 would not fit a signed int.
    const std::uint32_t count = static_cast<std::uint32_t>(data[3]) | (static_cast<std::uint32_t>(data[4]) << 8) |
                                (static_cast<std::uint32_t>(data[5]) << 16) |
                                (static_cast<std::uint32_t>(data[6]) << 24);
    edCount->setText(QString::number(count));
}
