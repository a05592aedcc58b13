// Loading a bed document into the editor: the document row, then the patient,
// alarms, events, blood pressures, dispatch rows and the users, each wait a
// pending request of the form; the fields, buttons, HIS source and page.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uLoadingPicture.h"
#include "uLog.h"

namespace {

// Loads a document in two waits that run through callbacks, then fills the form from the opened
// tables. ShowDocument closes the old tables and requests the document row; LoadStep2 takes the
// patient key from that row and requests the rest; LoadEnded fills the widgets and reports the
// outcome. AwaitTables polls for the tables and has RequestMissing ask again for those still
// closed. Both waits draw on the one clock started in ShowDocument, and m_LoadRun lets callbacks
// of an earlier load recognise that they are stale.
constexpr int kGrey = 12040119;  // the class library's colour 0xB7B7B7

// The lowest byte is red and the third is blue, so 255 gives rgb(255,0,0).
QString ColourSheet(int bgr) {
    return QStringLiteral("color: rgb(%1,%2,%3);").arg(bgr & 0xFF).arg((bgr >> 8) & 0xFF).arg((bgr >> 16) & 0xFF);
}

// A missing set, a closed or empty one and an unknown field all give an empty string, so callers
// can't tell these cases from a blank value.
QString FieldText(TClientDataSet* set, const char* name) {
    if (!set || !set->Active() || set->IsEmpty()) return {};
    TField* field = set->FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

// Blank or non-numeric text gives key 0. The number is parsed as 64 bits and then narrowed to 32.
std::int32_t KeyOf(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? static_cast<std::int32_t>(value) : 0;
}

}  // namespace

// True means only that the load has started; its outcome comes later through LoadEnded and
// OnLoaded. When this returns false, OnLoaded is not called, so the caller must act on the return
// value.
bool TFrmDocumentInfo::ShowDocument(TBedDocument* document) {
    const std::uint64_t run = ++m_LoadRun;
    m_Loaded = false;
    m_LoadFailed = false;
    m_ShowWhenLoaded = false;
    try {
        if (!document) {
            m_LoadFailed = true;
            return false;
        }
        m_BedDocument = document;
        // TablesOpen takes an active set as an answer, so the sets must be closed before anything
        // is requested. Otherwise rows of the previous load would end the wait at once.
        for (TClientDataSet* set : {document->CdsDocument(), document->CdsDispatch(), document->CdsDocumentBPList(),
                                    document->CdsDocumentEvent(), document->CdsDocumentWarn(), document->CdsPatient()})
            set->Close();
        const QString docId = document->GetDocId();
        KV_LOG_INFO("TFrmDocumentInfo", "TFrmDocumentInfo doc_id : %s", qPrintable(docId));
        m_LoadDocId = KeyOf(docId);
        if (!OnGetDocumentTable) {
            (void)RequestTable(11, m_LoadDocId);  // tells the user
            m_LoadFailed = true;
            return false;
        }
        (void)RequestTable(11, m_LoadDocId);  // asked again in the wait when lost
        // Started once per document and not again for step 2, so time spent waiting for the
        // document row shortens the wait for the other tables.
        m_WaitClock.start();
        AwaitTables(run, 1);
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmDocumentInfo", "TFrmDocumentInfo::ShowDocument 抛出异常%s", e.what());
    }
    m_LoadFailed = true;
    return false;
}

// Step 1 needs only the document row; step 2 needs the five other document sets and the user list
// together.
bool TFrmDocumentInfo::TablesOpen(int step) const {
    if (!m_BedDocument) return false;
    if (step == 1) return m_BedDocument->CdsDocument()->Active();
    return m_BedDocument->CdsPatient()->Active() && m_BedDocument->CdsDocumentWarn()->Active() &&
           m_BedDocument->CdsDocumentEvent()->Active() && m_BedDocument->CdsDocumentBPList()->Active() &&
           m_BedDocument->CdsDispatch()->Active() && m_CdsUser->Active();
}

void TFrmDocumentInfo::RequestMissing(int step) {
    TBedDocument* doc = m_BedDocument;
    if (step == 1) {
        (void)RequestTable(11, m_LoadDocId);
        return;
    }
    // Only the patient is requested by m_LoadPId, which LoadStep2 must have set; the other
    // document tables go by m_LoadDocId. Tables that are already open are not requested again.
    if (!doc->CdsPatient()->Active()) (void)RequestTable(10, m_LoadPId);
    if (!doc->CdsDocumentWarn()->Active()) (void)RequestTable(14, m_LoadDocId);
    if (!doc->CdsDocumentEvent()->Active()) (void)RequestTable(17, m_LoadDocId);
    if (!doc->CdsDocumentBPList()->Active()) (void)RequestTable(15, m_LoadDocId);
    if (!doc->CdsDispatch()->Active()) (void)RequestTable(38, m_LoadDocId);
    if (!m_CdsUser->Active()) (void)RequestFullTable(1);
}

// One round of a wait: up to the next resend mark of the passes both waits
// share, the tables looked at every pass.
void TFrmDocumentInfo::AwaitTables(std::uint64_t run, int step) {
    const int used = static_cast<int>(m_WaitClock.elapsed() / m_WaitPassMs);
    // The mark is the next multiple of kResendPasses, capped at kWaitPasses. If a pass were 100 ms
    // and kResendPasses 10, 730 ms elapsed would give used 7, mark 10 and a round of 300 ms.
    const int mark = std::min(kWaitPasses, (used / kResendPasses + 1) * kResendPasses);
    // Once the shared passes are used up the difference is zero or less; the minimum of 1 ms keeps
    // the round length positive.
    const int roundMs = std::max(1, (mark - used) * m_WaitPassMs);
    AwaitServer(
        {}, roundMs, m_WaitPassMs, [this, step] { return TablesOpen(step); },
        [this, run, step](bool answered) {
            // Must come before the other branches: LoadStep2 and RequestMissing don't check the
            // run themselves and would act on the document opened since.
            if (run != m_LoadRun) return;  // reopened meanwhile
            if (answered) {
                if (step == 1)
                    LoadStep2(run);
                else
                    LoadEnded(run, true);
                return;
            }
            if (m_WaitClock.elapsed() / m_WaitPassMs >= kWaitPasses) {
                ShowInfo(GetText(QStringLiteral("OutOfTime"), QStringLiteral("系统超时，请重新操作！")));
                LoadEnded(run, false);
                return;
            }
            RequestMissing(step);
            // The clock keeps running across rounds, so this chain ends at kWaitPasses at the
            // latest.
            AwaitTables(run, step);
        });
}

// The patient key is known only from the document row, which is why these requests can't go out
// with the first one. Without a row the key becomes 0. The six requests are sent together and
// share one wait.
void TFrmDocumentInfo::LoadStep2(std::uint64_t run) {
    try {
        const QString pId = FieldText(m_BedDocument->CdsDocument(), "p_id");
        m_BedDocument->SetPId(pId);
        m_LoadPId = KeyOf(pId);
        (void)RequestTable(10, m_LoadPId);
        for (int kind : {14, 17, 15, 38}) (void)RequestTable(kind, m_LoadDocId);
        (void)RequestFullTable(1);
        AwaitTables(run, 2);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmDocumentInfo", "TFrmDocumentInfo::ShowDocument 抛出异常%s", e.what());
        LoadEnded(run, false);
    }
}

void TFrmDocumentInfo::LoadEnded(std::uint64_t run, bool loaded) {
    if (run != m_LoadRun) return;
    if (loaded) {
        try {
            ShowLoadedDocument();
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TFrmDocumentInfo", "TFrmDocumentInfo::ShowDocument 抛出异常%s", e.what());
            loaded = false;
        }
    }
    // The flags are set before OnLoaded so that the callback can read the final state. If the
    // callback opens another document, ShowDocument resets m_ShowWhenLoaded, which is then tested
    // with its new value.
    m_Loaded = loaded;
    m_LoadFailed = !loaded;
    if (OnLoaded) OnLoaded(loaded);
    if (loaded && m_ShowWhenLoaded) ShowModal();
}

void TFrmDocumentInfo::ShowLoadedDocument() {
    TBedDocument* doc = m_BedDocument;
    TClientDataSet* patient = doc->CdsPatient();
    TClientDataSet* document = doc->CdsDocument();
    doc->SetHistoryLoaded(true);
    edName->setText(FieldText(patient, "name"));
    // Read back from the edit, so IsPatientInfoChanged compares the same text the edit holds and
    // finds no change right after loading.
    m_PreName = edName->text();
    DBEdit5->setText(FieldText(document, "hospital_bed_no"));
    edInpatient->setText(FieldText(patient, "inpatient_id"));
    edOutpatient->setText(FieldText(patient, "outpatient_id"));
    edComment->setText(FieldText(document, "comment"));
    DBEdit3->setText(FieldText(patient, "phone"));
    m_PreOutpatientId = edOutpatient->text();
    m_PreInpatientId = edInpatient->text();
    RefreshTitle();
    EditBedName->setText(ViewState(doc).BedName());

    DsDocBPList->Load(doc->CdsDocumentBPList());
    m_RowsAdded = false;
    dsPatient->Load(patient);
    dsDocument->Load(document);
    // Emptied first, so alarm rows of the previous document don't stay if the new alarm set is not
    // open.
    DsWarn->Load(nullptr);
    m_CdsWarn->Close();
    if (doc->CdsDocumentWarn()->Active()) {
        m_CdsWarn->CloneCursor(doc->CdsDocumentWarn(), true, true);
        CdsWarnAfterOpen();
        DsWarn->Load(m_CdsWarn.get());
    }
    FillAlarmList();

    Panel10->setEnabled(false);
    const bool phone = m_ClientConfig && m_ClientConfig->TelActive != 0;
    Label1->setVisible(phone);
    DBEdit3->setVisible(phone);
    DBEdit1->setText(FieldText(document, "doc_id"));
    DBEdit2->setText(FieldText(document, "times"));
    DBEdit2->setAlignment(Qt::AlignLeft);
    ShowButtons();
    RefreshDocInfoUI();
    DsDocumentEvent->Load(doc->CdsDocumentEvent());

    // The record's length: a stored record or a stopped copy has only its points.
    const int length = std::max({0, doc->PointCount(), doc->DocWritePos()});
    // The range has to be set before the value, because setValue clamps to the current range: with
    // an old maximum of 3000, a length of 5000 would end up as 3000.
    EditPosition->setRange(0, length);
    EditPosition->setValue(length);
    // A pending event position replaces the end of the record once; it is zeroed here so the next
    // load starts at the end again.
    if (ViewState(doc).NewEventPos() != 0) {
        EditPosition->setValue(ViewState(doc).NewEventPos());
        ViewState(doc).SetNewEventPos(0);
    }
    ShowHisSource();

    const QDateTime start = DateTimeToQDateTime(doc->StartTime());
    DateTimePickerBegin->setDateTime(start);
    DateTimePickerEnd->setDateTime(QDateTime::currentDateTime());
    EditBeginTime->setText(start.time().toString(QStringLiteral("HH:mm:ss")));
    EditEndTime->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));

    // 75 cycles make one minute, 0.8 seconds each. The division drops the remainder: 1500 cycles
    // give 20 minutes, and so do 1540.
    const int minutes = doc->AutoStopCycles() / 75;
    AutoStopMinutes->setValue(minutes);
    Label24->setText(minutes != 0 ? GetText(QStringLiteral("Monitor"), QStringLiteral("监护")) +
                                        QString::number(minutes) +
                                        GetText(QStringLiteral("MinuteStop"), QStringLiteral("分钟停止"))
                                  : GetText(QStringLiteral("ZeroMonitor"), QStringLiteral("设为0则监护时间无限长")));

    PageControl1->setCurrentIndex(0);
    dtEnd->setDateTime(QDateTime::currentDateTime());
    ChoosePage();

    // Filled only on the first load, as the form can load several documents and would otherwise
    // repeat the entries.
    if (ComboBox4->count() == 0)
        for (int n = 1; n <= 10; ++n)
            ComboBox4->addItem(GetText(QStringLiteral("Diagnosis"), QStringLiteral("处方")) + QString::number(n));
    DiagnosisEdit->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    ShowAnalgesiaSettings();
    FillOperator();

    m_FoundPId.clear();
    m_ReplacedPId.clear();
    m_HisReplyDone = false;
    m_HisResult = 100;
    ImageLoad->SetAnimationSpeed(150);
    ImageLoad->SetAnimate(true);
    const QString pId = FieldText(document, "p_id");
    // Relies on ShowHisSource having set CheckBoxHis for this document, so it must stay after that
    // call.
    m_ShownPId = CheckBoxHis->isChecked() && pId != QLatin1String("1000") ? pId : QString();
}

void TFrmDocumentInfo::ShowButtons() {
    TClientDataSet* document = m_BedDocument->CdsDocument();
    const bool hasRow = document->Active() && !document->IsEmpty();
    btnNew->setEnabled(!hasRow);
    btnModify->setEnabled(hasRow);
    btnGet->setEnabled(!hasRow);
    btnOk->setEnabled(true);
    // A p_id of "1000" is treated like a document without a row, with new and get on and modify
    // off, except that OK is disabled as well.
    if (hasRow && FieldText(document, "p_id") == QLatin1String("1000")) {
        btnNew->setEnabled(true);
        btnModify->setEnabled(false);
        btnGet->setEnabled(true);
        btnOk->setEnabled(false);
    }
}

void TFrmDocumentInfo::ShowHisSource() {
    TClientConfig* config = m_ClientConfig;
    const bool his = config && config->CheckIDActive;
    for (QWidget* w : std::initializer_list<QWidget*>{cbBoxHIS, EditCheckID, ButtonHis, Splitter1, LabelHis,
                                                       LabelAdd, CheckBoxHis, CheckBoxAdd})
        w->setVisible(his);
    if (!his) {
        btnLocalInfoHIS->setVisible(false);
        CheckBoxAdd->setChecked(true);  // runs its click handler
        CheckBoxHis->setChecked(false);
        return;
    }
    cbBoxHIS->setCurrentIndex(config->HisComboBoxChoose);
    if (cbBoxHIS->currentIndex() == 3) {
        EditCheckID->setEnabled(false);
        EditCheckID->setStyleSheet(QStringLiteral("background-color: rgb(183,183,183);"));
        btnInputLinfo->setVisible(true);
    }
    LabelHis->setText(GetText(QStringLiteral("In"), QStringLiteral("从")) + config->HisName +
                      GetText(QStringLiteral("GetInfo"), QStringLiteral("获取孕妇信息")));
    ButtonHis->setText(GetText(QStringLiteral("In"), QStringLiteral("从")) + config->HisName +
                       GetText(QStringLiteral("Get"), QStringLiteral("获取")));
    TClientDataSet* document = m_BedDocument->CdsDocument();
    const QString white = QStringLiteral("color: white;");
    // For this p_id both sources stay on offer, and HisType only decides which one is preselected
    // and drawn in white.
    if (FieldText(document, "p_id") == QLatin1String("1000")) {
        if (config->HisType) {
            CheckBoxHis->setChecked(true);
            LabelHis->setStyleSheet(white);
            LabelAdd->setStyleSheet(ColourSheet(kGrey));
        } else {
            CheckBoxAdd->setChecked(true);
            LabelHis->setStyleSheet(ColourSheet(kGrey));
            LabelAdd->setStyleSheet(white);
        }
        return;
    }
    TField* isHis = document->Active() ? document->FindField(QStringLiteral("IsHis")) : nullptr;
    // A missing field, an empty set or a null IsHis means entered by hand. Any non-null IsHis
    // selects the HIS side, whatever its value, and only the matching choice stays visible.
    const bool byHand = !isHis || document->IsEmpty() || isHis->IsNull();
    (byHand ? CheckBoxAdd : CheckBoxHis)->setChecked(true);
    CheckBoxHis->setVisible(!byHand);
    LabelHis->setVisible(!byHand);
    CheckBoxAdd->setVisible(byHand);
    LabelAdd->setVisible(byHand);
}

void TFrmDocumentInfo::ChoosePage() {
    // Tags from 10 up carry the analgesia mode plus the page: 12 shows both analgesia tabs and
    // asks for page 2, while 3 hides them and asks for page 3. If there is no such page, the first
    // is used.
    const int tag = ViewState(m_BedDocument).Tag();
    const bool analgesia = tag >= 10;
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheet7), analgesia);
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheet8), analgesia);
    QWidget* page = TBaseForm::TabPageAt(PageControlMain, analgesia ? tag - 10 : tag);
    PageControlMain->setCurrentWidget(page ? page : TBaseForm::TabPageAt(PageControlMain, 0));
}

void TFrmDocumentInfo::FillOperator() {
    if (ComboBox5->count() == 0 && m_CdsUser->Active()) {
        if (TField* name = m_CdsUser->FindField(QStringLiteral("emp_name")))
            for (m_CdsUser->First(); !m_CdsUser->Eof(); m_CdsUser->Next()) ComboBox5->addItem(name->AsString());
    }
    TClientDataSet* document = m_BedDocument->CdsDocument();
    TField* controller = document->Active() ? document->FindField(QStringLiteral("controller")) : nullptr;
    if (!controller) return;
    // findText also gives -1 for a name not in the list, so an unknown controller looks the same
    // as none, and UnlockEmptyFields will then enable the box.
    ComboBox5->setCurrentIndex(controller->IsNull() || document->IsEmpty()
                                   ? -1
                                   : ComboBox5->findText(controller->AsString(), Qt::MatchExactly));
}
