// The editor's patient from the hospital system: the HIS query by a typed,
// scanned or card-read key, its answer decoded into the HIS fields, the
// stored-patient search, the merge into a new patient of the record or the
// binding of the stored patient it found, and the two input modes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoHisFields.h"
#include "uLoadingPicture.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uSysUser.h"

namespace {

constexpr char kHisTag[] = "TFrmDocumentInfo";
constexpr char kHisReceiver[] = "TFrmDocumentInfo::ReceiveServerData";
// Pass counts of the three waits. Each is multiplied by a sleep in milliseconds to give the time
// handed to AwaitServer, so SetHisWaitSleeps stretches or shortens the whole wait and not just its
// polling step.
constexpr int kQueryPasses = 1000;
constexpr int kFindPasses = 301;
constexpr int kReloadPasses = 402;
const char* const kGreySheet = "color: rgb(183,183,183);";

// The HIS query's kind byte of each key type; 0 for the queue list.
int HisQueryKind(int keyType) {
    // Indexed by the position in cbBoxHIS. Position 3 is the queue list, which has a request of
    // its own; it and positions out of range give 0, on which ButtonHisClick sends nothing.
    static const int kinds[] = {2, 3, 4, 0, 6};
    return keyType >= 0 && keyType < 5 ? kinds[keyType] : 0;
}

QString HisRowText(TClientDataSet* set, const char* name) {
    // Null, closed and empty sets and missing columns all read as "", so callers can compare the
    // result with "1000" or "0" without checking the set first.
    if (!set || !set->Active() || set->IsEmpty()) return {};
    TField* field = set->FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

void Put(TClientDataSet* set, const char* name, const QString& value) {
    // A column the set does not have is skipped silently, so one merge can serve tables with
    // differing columns.
    if (TField* field = set->FindField(QString::fromLatin1(name))) field->SetAsString(value);
}

void PutDate(TClientDataSet* set, const char* name, const QString& text) {
    TDateTime value = 0;
    if (!TextToDateTime(text, value)) {
        KV_LOG_WARN(kHisTag, "HIS birthday \"%s\" is no date: left as it was", qPrintable(text));
        return;
    }
    if (TField* field = set->FindField(QString::fromLatin1(name))) field->SetAsDateTime(value);
}

void EditRow(TClientDataSet* set) {
    // Only a browsing row is switched: one already in edit or insert keeps its pending changes,
    // and an empty set is left for the caller to append to.
    if (set->State() == dsBrowse && !set->IsEmpty()) set->Edit();
}

QString Utf16Text(const unsigned char* data, int length, int from) {
    if (length <= from) return {};
    // The offset counts bytes while the length passed on counts UTF-16 units, so an odd byte at
    // the end is dropped by the halving.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data + from), (length - from) / 2);
}

}  // namespace

void TFrmDocumentInfo::SetHisWaitSleeps(int queryMs, int patientMs) {
    // The floor of 1 keeps both the polling step and the limits computed from it above zero.
    m_HisQuerySleepMs = std::max(1, queryMs);
    m_HisPatientSleepMs = std::max(1, patientMs);
}

// Needed before an answer is taken over, because the take helpers write only the members the
// answer holds; without it a missing phone would keep the previous patient's number.
void TFrmDocumentInfo::ClearHisFields() {
    for (QString* field : {&m_HisCheckId, &m_HisPatientId, &m_HisName, &m_HisBirthday, &m_HisGestationalAge,
                           &m_HisPhone, &m_HisSocialId, &m_HisOutpatientCode, &m_HisInpatientCode, &m_HisGp,
                           &m_HisWardBed})
        field->clear();
}

void TFrmDocumentInfo::ReceiveHisData(const unsigned char* data, int length) {
    if (!data || length < 3) return;
    // The third byte tells the answers apart: 2 is a patient, whose text starts at byte 4, and 4
    // is the queue list, whose text starts at byte 3. Other values are ignored.
    if (data[2] == 2) {
        DecodeHisPatient(Utf16Text(data, length, 4));
    } else if (data[2] == 4) {
        m_HisListText = Utf16Text(data, length, 3);
        DecodeHisList();
    }
}

void TFrmDocumentInfo::ButtonHisClick() {
    // One query at a time: the flag is set once the request is out and dropped in the end handler
    // of the wait, whether or not an answer came.
    if (m_HisQueryWaiting || !m_BedDocument) return;
    const QString pId = HisRowText(m_BedDocument->CdsPatient(), "p_id");
    // A p_id of "1000" marks a record without a patient, as the mode switches below treat it too,
    // so the question appears only when a patient would be replaced. No is the default button.
    if (!pId.isEmpty() && pId != QLatin1String("1000") &&
        ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       GetText(QStringLiteral("IsContinueWithPatientInformationAlreadyExists"),
                               QStringLiteral("已存在病人信息，是否继续进行获取")),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) != QMessageBox::Yes)
        return;
    const int keyType = cbBoxHIS->currentIndex();
    // The queue list needs no key, so it branches off before the key box is looked at.
    if (keyType == 3) {
        ShowHisQueueList();
        return;
    }
    // The card is read only into an empty key box and only for key type 0. The result of the read
    // is ignored because the emptiness check that follows covers a failed one.
    if (keyType == 0 && EditCheckID->text().isEmpty() && m_ClientConfig && m_ClientConfig->SocialIDUSB)
        (void)ReadKeyFromIdCard();
    if (EditCheckID->text().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("CheckKeyIsEmpty"), QStringLiteral("请输入查询内容.")));
        return;
    }
    const int kind = HisQueryKind(keyType);
    if (kind == 0) return;
    // Both flags must be reset before the request goes out: the wait below ends as soon as either
    // is set, so a leftover from the previous query would end it at once.
    m_HisResult = 0;
    m_HisReplyDone = false;
    m_HisQueryKey = EditCheckID->text();
    // Key type 4 keeps the part before the first "=": "12345=678" is queried as "12345".
    if (keyType == 4 && m_HisQueryKey.contains(QLatin1Char('=')))
        m_HisQueryKey = m_HisQueryKey.left(m_HisQueryKey.indexOf(QLatin1Char('=')));
    QByteArray bytes;
    // The request is the bytes 2, 20, 2 and the kind, then the key as UTF-16 with the low byte
    // first. The key "A1" adds 41 00 31 00 in hexadecimal.
    bytes.append(char(2)).append(char(20)).append(char(2)).append(static_cast<char>(kind));
    for (QChar c : m_HisQueryKey)
        bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    KV_LOG_INFO(kHisTag, "HIS query kind %d sent", kind);
    (void)SendRequest(bytes);
    ImageLoad->setVisible(true);
    m_HisQueryWaiting = true;
    AwaitServer(
        {}, kQueryPasses * m_HisQuerySleepMs, m_HisQuerySleepMs,
        [this] { return m_HisReplyDone || m_HisResult != 0; },
        [this](bool answered) {
            // This handler runs for an answer and for a timeout alike, so the flag and the picture
            // are reset before the two are told apart.
            m_HisQueryWaiting = false;
            ImageLoad->setVisible(false);
            if (!answered) {
                ShowInfo(GetText(QStringLiteral("SearchFail"), QStringLiteral("查询失败")));
                return;
            }
            // Only m_HisReplyDone opens the panel. A wait ended by m_HisResult, -1 for a rejected
            // key or 1 for a mismatch in add mode, leaves the buttons as they were.
            if (m_HisReplyDone && CheckBoxHis->isChecked()) {
                Panel10->setEnabled(true);
                for (QPushButton* b : {btnNew, btnModify, btnGet}) b->setEnabled(false);
                btnOk->setEnabled(true);
            }
        });
}

// Takes a patient answer into the m_His fields and starts the search among the stored patients. In
// add mode it then only compares name and age with the form; otherwise FindOrNewPatient carries
// on, and the query's own wait stays open until that step is over.
void TFrmDocumentInfo::DecodeHisPatient(const QString& text) {
    if (text.isEmpty()) return;
    KV_LOG_TRACE(kHisTag, "HISdata:%s", qPrintable(text));
    const THisAnswer answer = ParseHisAnswer(text);
    if (!answer.Parsed) {
        KV_LOG_WARN(kHisTag, "HIS answer does not parse: nothing taken");
        // Marks the query as answered, so its wait ends now instead of running to the limit; the
        // HIS fields keep their earlier values.
        m_HisReplyDone = true;
        return;
    }
    if (answer.Code == -1) {
        ShowInfo(GetText(QStringLiteral("Search"), QStringLiteral("请检查")) + cbBoxHIS->currentText() +
                 GetText(QStringLiteral("IsNull"), QStringLiteral("是否正确.")));
        // Ends the wait without opening the panel, since the user has just been asked to check the
        // key.
        m_HisResult = -1;
        return;
    }
    if (answer.Code != 0) {
        KV_LOG_WARN(kHisTag, "HIS answer code %lld: nothing taken", answer.Code);
        return;
    }
    // Cleared only once the answer is known to carry code 0, so a refused answer does not wipe
    // what was taken before.
    ClearHisFields();
    const auto take = [&answer](const char* key, QString& member) {
        const auto found = answer.Data.find(QString::fromLatin1(key));
        if (found != answer.Data.end()) member = found->second;
    };
    take("id", m_HisCheckId);
    take("patientId", m_HisPatientId);
    take("outpatientCode", m_HisOutpatientCode);
    take("inpatientCode", m_HisInpatientCode);
    take("sickbedCode", m_HisWardBed);
    take("name", m_HisName);
    take("birthday", m_HisBirthday);
    // Brings the text to the form the stored birthday is compared in: "1990/05/06 08:00" becomes
    // "1990-05-06".
    m_HisBirthday = HisBirthdayText(m_HisBirthday, true);
    take("gp", m_HisGp);
    take("gestationalAge", m_HisGestationalAge);
    take("phone", m_HisPhone);
    take("socialId", m_HisSocialId);
    (void)SendHisPatientSearch();
    if (CheckBoxAdd->isChecked()) {
        // Stays -1 when the birthday is missing or cannot be read, so that no real age is made up
        // for it.
        int age = -1;
        TDateTime born = 0;
        if (!m_HisBirthday.isEmpty() && TextToDateTime(m_HisBirthday, born))
            age = static_cast<int>((NowDateTime() - born) / 365.25);
        // The age is cut to whole years of 365.25 days: 9000 days give 24.64 and count as 24. Name
        // and age must both agree with the form for the query to count as done.
        if (m_HisName == edName->text() && age == edBirthday->value())
            m_HisReplyDone = true;
        else
            m_HisResult = 1;
        return;
    }
    // The flag is set from the callback and not here, because the panel must not open before the
    // search and a possible merge have finished.
    FindOrNewPatient([this] { m_HisReplyDone = true; });
}

bool TFrmDocumentInfo::SendHisPatientSearch() {
    // FindOrNewPatient takes an active m_CdsHis as the sign that the search was answered. Left
    // open, the result of an earlier search would pass for the new one.
    m_CdsHis->Close();
    const QString condition =
        HisPatientCondition(m_ClientConfig ? m_ClientConfig->HISInfoMatch : 0, m_HisPhone, m_HisSocialId,
                            m_HisOutpatientCode, m_HisInpatientCode, m_HisPatientId);
    // Without an identifier nothing is sent and m_CdsHis stays closed. The callers here drop the
    // result and start their wait either way.
    if (condition.isEmpty()) {
        KV_LOG_INFO(kHisTag, "no HIS identifier to search the stored patients by");
        return false;
    }
    return SearchePatient(9, condition);
}

// Waits for the answer to the stored-patient search and decides by it: an empty result means the
// patient is new here and is merged into the record, while a result with rows is left to
// CompareHisPatient. The search has to be sent before this is called. The three switches are
// passed on to the merge.
void TFrmDocumentInfo::FindOrNewPatient(std::function<void()> done, bool alwaysBirthday, bool logSteps,
                                        bool lastMenses) {
    // CompareHisPatient binds a found patient only while this is set, so it has to be true before
    // the answer can arrive.
    m_HisFindWaiting = true;
    // Copied so that the timeout message names the patient the search was for, even if m_HisName
    // changes during the wait.
    const QString name = m_HisName;
    AwaitServer(
        {}, kFindPasses * m_HisPatientSleepMs, m_HisPatientSleepMs,
        [this] { return m_CdsHis->Active(); },
        [this, done = std::move(done), alwaysBirthday, logSteps, lastMenses, name](bool answered) {
            m_HisFindWaiting = false;
            // A timeout is not the same as an empty result: without an answer nobody knows whether
            // the patient is stored, so nothing is merged. Decided before Close, after which the
            // rows can no longer be asked.
            const bool merge = answered && m_CdsHis->IsEmpty();
            if (!answered && logSteps) KV_LOG_INFO(kHisTag, "Over300,Name:%s", qPrintable(name));
            m_CdsHis->Close();
            if (merge) {
                try {
                    MergeHisPatient(alwaysBirthday, logSteps, lastMenses);
                } catch (const std::exception& e) {
                    // What was written before stays; the wait's end steps still run.
                    KV_LOG_ERROR(kHisTag, "HIS merge failed: %s", e.what());
                }
            }
            if (done) done();
        });
}

// Writes the HIS fields into the patient and document rows for a patient the search did not find.
// A record that already has a named patient gets a fresh patient row; a record without one has its
// row filled in. Both rows are posted before the form is refreshed.
void TFrmDocumentInfo::MergeHisPatient(bool alwaysBirthday, bool logSteps, bool lastMenses) {
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // Held for the whole method, since the log helper passes on a bare pointer into it.
    const QByteArray name = m_HisName.toUtf8();
    const auto step = [logSteps, &name](const char* text) {
        if (logSteps) KV_LOG_TRACE("TFrmDocumentInfo::btnInputHisInfoClick", "%s,Name:%s", text, name.constData());
    };
    step("NewPatientInit");
    EditRow(document);
    bool madeNew = false;
    TField* storedName =
        patient->Active() && !patient->IsEmpty() ? patient->FindField(QStringLiteral("name")) : nullptr;
    // The stored name decides between the two ways: a value here means the row belongs to somebody
    // else, whose data must not be mixed with the new patient's.
    if (storedName && !storedName->IsNull()) {
        step("NewPatientAppend");
        patient->Delete();
        patient->Append();
        // A p_id of "0" stands for a new patient; the document is switched to it further down,
        // after the row is posted.
        Put(patient, "p_id", QStringLiteral("0"));
        if (TField* f = patient->FindField(QStringLiteral("max_times"))) f->SetAsInteger(1);
        const TDateTime now = NowDateTime();
        for (const char* f : {"create_time", "last_time"})
            if (TField* field = patient->FindField(QString::fromLatin1(f))) field->SetAsDateTime(now);
        Put(patient, "create_operator", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        // A new patient starts counting at 1, in step with max_times above, and the comment of the
        // replaced patient's examination is dropped.
        Put(document, "times", QStringLiteral("1"));
        Put(document, "comment", QString());
        madeNew = true;
        step("NewPatientAppendEnd");
    } else {
        step("NewPatientEdit");
        // A set without a row has nothing to edit, so one is appended first.
        if (patient->IsEmpty())
            patient->Append();
        else
            EditRow(patient);
    }
    step("NewPatientStep1");
    Put(document, "p_HIS_check_id", m_HisCheckId);
    Put(patient, "p_HIS_id", m_HisPatientId);
    Put(document, "p_HIS_id", m_HisPatientId);
    Put(patient, "name", m_HisName);
    step("NewPatientStep2");
    TField* happen = document->FindField(QStringLiteral("happen_time"));
    TField* menses = patient->FindField(QStringLiteral("last_menses"));
    // Local input passes false for lastMenses, as it brings no gestational age; the stored day is
    // then left alone.
    if (lastMenses && menses && happen) {
        // Without a gestational age the last menses is set to the time of the examination. With
        // "38+2" it becomes 38 * 7 + 2 = 268 days before it.
        if (m_HisGestationalAge.isEmpty()) {
            menses->SetAsVariant(happen->AsVariant());
        } else if (const auto day = HisLastMenses(m_HisGestationalAge, happen->AsDateTime())) {
            menses->SetAsDateTime(*day);
        } else {
            KV_LOG_WARN(kHisTag, "gestational age \"%s\" is no weeks+days: last menses unchanged",
                        qPrintable(m_HisGestationalAge));
        }
    }
    step("NewPatientStep3");
    if (alwaysBirthday || !m_HisBirthday.isEmpty()) PutDate(patient, "birthday", m_HisBirthday);
    step("NewPatientStep4");
    Put(patient, "social_id", m_HisSocialId);
    Put(patient, "outpatient_id", m_HisOutpatientCode);
    Put(patient, "inpatient_id", m_HisInpatientCode);
    Put(patient, "phone", m_HisPhone);
    Put(document, "gp", m_HisGp);
    Put(document, "hospital_bed_no", m_HisWardBed);
    if (TField* f = document->FindField(QStringLiteral("IsHis"))) f->SetAsInteger(1);
    step("NewPatientStep5");
    // Posted here so that the fields show the rows; the save edits them again.
    if (patient->State() != dsBrowse) patient->Post();
    if (document->State() != dsBrowse) document->Post();
    m_DataImported = true;
    // Read back from the posted row, so the document is only switched to "0" if the column really
    // took that value.
    if (madeNew && HisRowText(patient, "p_id") == QLatin1String("0")) m_BedDocument->SetPId(QStringLiteral("0"));
    step("NewPatientStep6");
    KV_LOG_INFO(kHisTag, "HIS data merged into %s patient", madeNew ? "a new" : "the record's");
    RefreshDocInfoUI();
    LockPatientFields();
    UnlockEmptyFields();
    step("NewPatientOver");
}

// Handles a stored-patient search that found somebody: asks when the record carries another HIS
// id, reloads the stored patient as the record's patient, overwrites it with the HIS values and
// points the document at it. Closed and empty results return at once, the empty one being the
// merge case of FindOrNewPatient.
void TFrmDocumentInfo::CompareHisPatient() {
    TClientDataSet* found = m_CdsHis.get();
    KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep1");
    if (!found->Active()) return;
    KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep2");
    if (found->IsEmpty()) return;
    // When several stored patients match, the first row is the one that is bound.
    found->First();
    const int pId = found->FieldByName(QStringLiteral("p_id"))->AsInteger();
    TField* timesField = found->FindField(QStringLiteral("max_times"));
    const int maxTimes = timesField ? timesField->AsInteger() : 0;
    m_FoundPId = QString::number(pId);
    KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep3 p_id %d", pId);
    // A result arriving after the wait is only noted in m_FoundPId. By then the import's end steps
    // have run and the record may be in use, so the patient is not exchanged under it.
    if (!m_HisFindWaiting) {
        KV_LOG_WARN(kHisTag, "stored patient %d found after the HIS import ended: not bound", pId);
        return;
    }
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TField* hisId = patient->Active() && !patient->IsEmpty() ? patient->FindField(QStringLiteral("p_HIS_id")) : nullptr;
    // The question comes up only for a HIS id that is set and differs. On No the key box gets back
    // the key that was queried and the record stays as it is.
    if (hisId && !hisId->IsNull() && hisId->AsString() != m_HisPatientId) {
        if (ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                           GetText(QStringLiteral("p_His_id error"),
                                   QStringLiteral("查询His系统的pid与数据库的不一致,是否覆盖?")),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes) {
            EditCheckID->setText(m_HisQueryKey);
            return;
        }
        // Only the first replaced p_id is kept, so after several imports in a row it still names
        // the patient the record began with.
        if (m_ReplacedPId.isEmpty()) m_ReplacedPId = HisRowText(patient, "p_id");
    }
    KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep4");
    // The record counts as having no patient while the stored one is fetched. Closing the set
    // matters for the wait below, which takes an active patient set as the arrival of the row.
    m_BedDocument->SetPId(QStringLiteral("1000"));
    patient->Close();
    if (!OnGetDocumentTable || !OnGetDocumentTable(10, pId)) {
        KV_LOG_WARN(kHisTag, "stored patient %d cannot be asked for", pId);
        return;
    }
    m_HisReloadWaiting = true;
    AwaitServer(
        {}, kReloadPasses * m_HisPatientSleepMs, m_HisPatientSleepMs,
        [this] { return m_BedDocument->CdsPatient()->Active(); },
        [this, pId, maxTimes](bool answered) {
            // pId and maxTimes come in as copies because FindOrNewPatient closes m_CdsHis, where
            // they were read, and may have done so by now.
            m_HisReloadWaiting = false;
            KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep5");
            if (!answered) {
                KV_LOG_WARN(kHisTag, "stored patient %d did not come", pId);
                return;
            }
            TClientDataSet* patient = m_BedDocument->CdsPatient();
            TClientDataSet* document = m_BedDocument->CdsDocument();
            // Pointers to the members, so the comparison uses the HIS values as they are when the
            // row arrives.
            const std::pair<const char*, const QString*> compared[] = {
                {"name", &m_HisName},       {"birthday", &m_HisBirthday},
                {"social_id", &m_HisSocialId}, {"outpatient_id", &m_HisOutpatientCode},
                {"inpatient_id", &m_HisInpatientCode}, {"phone", &m_HisPhone}};
            for (const auto& [column, his] : compared) {
                TField* field = patient->IsEmpty() ? nullptr : patient->FindField(QString::fromLatin1(column));
                QString stored = field ? field->AsString() : QString();
                // Formatted like the HIS birthday text; the field's own text form could differ for
                // the very same day.
                if (field && !field->IsNull() && QLatin1String(column) == QLatin1String("birthday"))
                    stored = DateTimeToQDateTime(field->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd"));
                // The message is a notice and no choice: the HIS values are written below in
                // either case. The loop stops at the first difference so that it appears once.
                if (stored != *his) {
                    KV_LOG_TRACE(kHisTag, "stored %s differs from the HIS", column);
                    ShowMessageBox(this, windowTitle(),
                                   GetText(QStringLiteral("His Data disability"),
                                           QStringLiteral("His信息与数据库信息不同.以His信息为准.")),
                                   QMessageBox::NoIcon, QMessageBox::Ok);
                    break;
                }
            }
            KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep6");
            if (patient->IsEmpty())
                patient->Append();
            else
                patient->Edit();
            Put(patient, "p_HIS_id", m_HisPatientId);
            if (TField* f = patient->FindField(QStringLiteral("p_id"))) f->SetAsInteger(pId);
            Put(patient, "name", m_HisName);
            // The stored count plus this examination: a patient with 3 becomes 4. A missing
            // max_times column was read as 0 and leads to 1.
            if (TField* f = patient->FindField(QStringLiteral("max_times"))) f->SetAsInteger(maxTimes + 1);
            PutDate(patient, "birthday", m_HisBirthday);
            Put(patient, "social_id", m_HisSocialId);
            Put(patient, "outpatient_id", m_HisOutpatientCode);
            Put(patient, "inpatient_id", m_HisInpatientCode);
            Put(patient, "phone", m_HisPhone);
            KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep7");
            // Posted before the p_id is read back, and that one value then goes to both the
            // document row and SetPId, which keeps the two in agreement.
            patient->Post();
            EditRow(document);
            Put(document, "hospital_bed_no", m_HisWardBed);
            Put(document, "p_HIS_id", m_HisPatientId);
            Put(document, "p_HIS_check_id", m_HisCheckId);
            const QString newPId = HisRowText(patient, "p_id");
            Put(document, "p_id", newPId);
            m_BedDocument->SetPId(newPId);
            // The examination gets a new number only if the patient differs from the one shown.
            // With maxTimes 3 the document's times becomes 4 and the comment "第4次" in the default
            // text.
            if (m_ShownPId != newPId) {
                const int times = maxTimes + 1;
                if (TField* f = document->FindField(QStringLiteral("times"))) f->SetAsInteger(times);
                Put(document, "comment",
                    GetText(QStringLiteral("No:"), QStringLiteral("第")) + QString::number(times) +
                        GetText(QStringLiteral("Times"), QStringLiteral("次")));
            }
            Put(document, "gp", m_HisGp);
            Put(document, "deleted", QStringLiteral("0"));
            KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep8");
            m_DataImported = true;
            RefreshDocInfoUI();
            LockPatientFields();
            UnlockEmptyFields();
            KV_LOG_INFO(kHisReceiver, "DecodeReceiveServerDataStep9 p_id %d", pId);
        });
}

// ---- modes ----

void TFrmDocumentInfo::CheckBoxHisClick() {
    // The handler hangs on the toggled signal, so it also runs when the other mode unchecks this
    // box. Returning here keeps the two handlers from calling each other back and forth.
    if (!CheckBoxHis->isChecked()) return;
    CheckBoxAdd->setChecked(false);
    CheckBoxAdd->setEnabled(true);
    // The box of the active mode is disabled, so the user cannot uncheck it and end up with no
    // mode; the way out is the other box.
    CheckBoxHis->setEnabled(false);
    btnNew->setVisible(false);
    btnGet->setVisible(false);
    ButtonHis->setEnabled(true);
    EditCheckID->setEnabled(true);
    cbBoxHIS->setEnabled(true);
    const int keyType = cbBoxHIS->currentIndex();
    // With the queue list the patient is picked from a grid, so the key box is greyed and local
    // input is offered instead.
    if (keyType == 3) {
        EditCheckID->setEnabled(false);
        EditCheckID->setStyleSheet(QStringLiteral("background-color: rgb(183,183,183);"));
        btnInputLinfo->setVisible(true);
    }
    // Stays closed until a query or a list import ends, which enable it again.
    Panel10->setEnabled(false);
    if (m_ClientConfig) {
        m_ClientConfig->HisType = true;
        m_ClientConfig->SaveConfig();
    }
    // Without a patient there is nothing to modify or save until an import brings one. HisRowText
    // accepts the null set, so a missing document is caught by the second half.
    if (HisRowText(m_BedDocument ? m_BedDocument->CdsDocument() : nullptr, "p_id") == QLatin1String("1000") ||
        !m_BedDocument) {
        btnModify->setEnabled(false);
        btnOk->setEnabled(false);
        LockPatientFields();
    } else {
        btnModify->setEnabled(true);
        btnOk->setEnabled(true);
        LockNameAndAge();
    }
    // Local lookup is offered for the two key types that TakeSearchedPatientForHis can fill from a
    // stored patient: 0 by social_id and 2 by inpatient_id.
    btnLocalInfoHIS->setVisible(keyType == 0 || keyType == 2);
    LabelHis->setStyleSheet(QStringLiteral("color: white;"));
    LabelAdd->setStyleSheet(QString::fromLatin1(kGreySheet));
}

void TFrmDocumentInfo::CheckBoxAddClick() {
    // Mirrors CheckBoxHisClick: unchecking the other box below brings that handler in, which
    // returns at its own check.
    if (!CheckBoxAdd->isChecked()) return;
    CheckBoxHis->setChecked(false);
    CheckBoxHis->setEnabled(true);
    CheckBoxAdd->setEnabled(false);
    btnNew->setVisible(true);
    btnGet->setVisible(true);
    ButtonHis->setEnabled(false);
    btnLocalInfoHIS->setVisible(false);
    EditCheckID->setEnabled(false);
    cbBoxHIS->setEnabled(false);
    Panel10->setEnabled(false);
    if (m_ClientConfig) {
        m_ClientConfig->HisType = false;
        m_ClientConfig->SaveConfig();
    }
    // Without a patient one can be created or fetched, with one it can be modified or saved; the
    // four buttons below follow this in opposite pairs.
    const bool noPatient =
        !m_BedDocument || HisRowText(m_BedDocument->CdsDocument(), "p_id") == QLatin1String("1000");
    btnNew->setEnabled(noPatient);
    btnGet->setEnabled(noPatient);
    btnModify->setEnabled(!noPatient);
    btnOk->setEnabled(!noPatient);
    UnlockPatientFields();
    LabelHis->setStyleSheet(QString::fromLatin1(kGreySheet));
    LabelAdd->setStyleSheet(QStringLiteral("color: white;"));
    btnInputLinfo->setVisible(false);
}

void TFrmDocumentInfo::LabelHisClick() {
    CheckBoxHis->setChecked(true);
    // setChecked emits toggled only on a change, so the direct call applies the mode even if the
    // box was already checked. After a change it runs a second time and sets the same state.
    CheckBoxHisClick();
}

void TFrmDocumentInfo::LabelAddClick() {
    CheckBoxAdd->setChecked(true);
    CheckBoxAddClick();
}

void TFrmDocumentInfo::cbBoxHISChange() {
    const int keyType = cbBoxHIS->currentIndex();
    if (m_ClientConfig) {
        m_ClientConfig->HisComboBoxChoose = keyType;
        m_ClientConfig->SaveConfig();
    }
    // Keeps the key box in step with the choice; the other branch also removes the grey that
    // CheckBoxHisClick may have set.
    if (keyType == 3) {
        EditCheckID->setEnabled(false);
        EditCheckID->setStyleSheet(QStringLiteral("background-color: rgb(183,183,183);"));
        btnInputLinfo->setVisible(true);
    } else {
        EditCheckID->setEnabled(true);
        EditCheckID->setStyleSheet(QString());
        btnInputLinfo->setVisible(false);
    }
    btnLocalInfoHIS->setVisible(keyType == 0 || keyType == 2);
}
