// The archive window: its making and texts, the patient and record lists
// with their replies, the requests, the search dialog and full-screen mode.
#include "uDocManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <exception>

#include "KVImagePanel.h"
#include "uActionList.h"
#include "uBedChartDocument.h"
#include "uBedDocument.h"
#include "uChartDrag.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uColor.h"
#include "uCommonFun.h"
#include "uDataProcessorUser.h"
#include "uDataSetStream.h"
#include "uDataSetTableModel.h"
#include "uDocSearch.h"
#include "uDrawAnalgesia.h"
#include "uDrawDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMeasureRulers.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace {

// Skips the first from bytes, the reply's header, and loads the rest. The position goes back to 0
// so that the loader starts at the first copied byte. A reply no longer than its header leaves the
// stream empty.
void DocManagerUnpack(TClientDataSet& dataSet, const unsigned char* data, int length, int from) {
    TMemoryStream stream;
    if (length > from) stream.Write(data + from, length - from);
    stream.SetPosition(0);
    LoadFromPackedStream(dataSet, stream);
}

}  // namespace

TFrmDocManager::TFrmDocManager(QWidget* owner, QWidget* parent) : TClientBaseForm(owner) {
    // With a parent the form becomes a child widget of that page; clearing Qt::Window keeps it
    // from opening as a window of its own.
    if (parent) {
        // Maximised on its page: it follows the page's size.
        setParent(parent, windowFlags() & ~Qt::Window);
        parent->installEventFilter(this);
    }
    setObjectName(QStringLiteral("FrmDocManager"));
    setWindowTitle(QStringLiteral("档案管理"));
    m_CdsSearchPatient = std::make_unique<TClientDataSet>();
    m_CdsSearchPatient->SetName(QStringLiteral("m_CdsSearchPatient"));
    m_CdsSearchDocument = std::make_unique<TClientDataSet>();
    m_CdsSearchDocument->SetName(QStringLiteral("CdsSearchDocument"));
    m_ClientDataSetTemp = std::make_unique<TClientDataSet>();
    m_ClientDataSetTemp->SetName(QStringLiteral("ClientDataSetTemp"));
    BuildComponents();
    ClientBaseFormCreate();
    RegisterTexts();
    // FormCreate: the window's own bed document and its renderer.
    auto* processorOwner = dynamic_cast<IDataProcessorOwner*>(Owner());
    // The record comes first because the chart document refers to it, and the renderers below take
    // pointers to both. An owner that is no IDataProcessorOwner, or a form without a
    // configuration, passes null here.
    m_Document = std::make_unique<TBedDocument>(processorOwner ? processorOwner->OwnerDocumentOwner() : nullptr,
                                                m_ClientConfig ? m_ClientConfig->WarnTable() : nullptr, m_MemPool);
    m_ChartDocument = std::make_unique<TBedChartDocument>(*m_Document);
    // Without a configuration of its own the form draws with the shared instance, so the renderers
    // always get a valid one.
    const TClientConfig& config = m_ClientConfig ? *m_ClientConfig : *TClientConfig::GetInstance();
    m_DrawDocument = std::make_unique<TDrawDocument2>(ChartSettingsSource(config), TLanguageTable::GetInstance(),
                                                      QStringLiteral("TFrmDocManager"), nullptr, ImageCTG,
                                                      m_ChartDocument.get());
    m_DrawAnalgesia = std::make_unique<TDrawAnalgesia>(&config, TLanguageTable::GetInstance(), ImageAnalgesia,
                                                       m_Document.get());
    m_Drag = std::make_unique<TChartDrag>(m_Clock);
    ApplyDeleteRight();
    Timer2->start();
}

// Resetting them in the body settles the order here, whatever the order in which the members are
// declared.
TFrmDocManager::~TFrmDocManager() {
    // The renderers go before the images and the record they draw.
    m_DrawDocument.reset();
    m_DrawAnalgesia.reset();
}

// The keys are plain Latin names, but the defaults hold Chinese text and so must be read as UTF-8.
QString TFrmDocManager::Text(const char* key, const char* defaultText) {
    return GetText(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

// Looks each key up once with its default and drops the result; the calls matter only for what
// GetText does with them. Several of these defaults are repeated where the text is used, so change
// both places together.
void TFrmDocManager::RegisterTexts() {
    static const std::pair<const char*, const char*> kTexts[] = {
        {"CantSaveDocument", "档案监护中!"},
        {"DateTimeFormatError", "时间格式错误!"},
        {"NewTotalName", "("},
        {"NewTotal", "共 "},
        {"NewRecord", " 条记录 )"},
        {"Total", "(共 "},
        {"Record", " 条记录)"},
        {"SaveOk", "保存成功"},
        {"DelOk", "删除成功"},
        {"SaveFailure", "保存失败"},
        {"hours", "小时"},
        {"Minutes", "分钟"},
        {"Minute", "分"},
        {"Second", "秒"},
        {"LackOfTimeCantAnalyse", "档案时间不足10分钟，不能分析."},
        {"MonitoringCantDelete", "档案正在监护，不能删除！"},
        {"MonitoringCantDelete2", "档案处于预装床状态，不能删除！"},
        {"PleaseCreateDocument", "请先建立档案."},
        {"SureToDelete", "是否确定删除？"},
        {"time_out", "获取数据超时！"},
    };
    for (const auto& [key, text] : kTexts) (void)Text(key, text);
}

TDurationWords TFrmDocManager::DurationWords() {
    return {Text("hours", "小时"), Text("Minutes", "分钟"), Text("Second", "秒")};
}

// ------------------------------------------------------------------ requests

bool TFrmDocManager::SendMessage(const QByteArray& bytes) {
    // The requests below all leave through here. Nothing is queued or tried again: false means the
    // request is lost and no reply to it will come.
    if (m_SocketClient && m_SocketClient->Send(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                               static_cast<int>(bytes.size())))
        return true;
    // The third byte tells which request it was; -1 is logged when there are too few bytes to
    // tell.
    KV_LOG_WARN("TFrmDocManager", "request 2/4/%d not sent (no link)", bytes.size() > 2 ? bytes.at(2) : -1);
    return false;
}

bool TFrmDocManager::SendDocumentRequest(TDocSearchMode mode, const QString& text) {
    // Stored before sending, so these hold the last condition asked for even when the link was
    // down.
    m_LastDocumentMode = mode;
    m_LastDocumentText = text;
    return SendMessage(DocumentRequest(mode, text));
}

bool TFrmDocManager::SendPatientRequest(TDocSearchMode mode, const QString& text) {
    return SendMessage(PatientRequest(mode, text));
}

bool TFrmDocManager::SendCountRequest(const QString& date) {
    return SendMessage(CountRequest(date));
}

bool TFrmDocManager::RequestTable(int tableId, std::int32_t key) {
    return SendMessage(RecordTableRequest(tableId, key));
}

TRecordTableCallbacks TFrmDocManager::TableCallbacks() {
    // Both callbacks capture this form, so they must not be called once it has been destroyed.
    return {[this](int t, std::int32_t k) { return RequestTable(t, k); },
            [this](int t, TClientDataSet* d) { return SaveDataSet(t, d); }};
}

void TFrmDocManager::SearchRecentRecords() {
    // The time is formatted only to prove that it can be; the text itself is not used here.
    if (DateTimeToText(NowDateTime()).isEmpty()) {
        ShowError(Text("DateTimeFormatError", "时间格式错误!"));
        return;
    }
    (void)SendPatientRequest(TDocSearchMode::Recent, RecentPatientsOrdering());  // logged when not sent
    dbGridPatient->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dbGridPatient->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// ------------------------------------------------------------------ replies

void TFrmDocManager::ReceiveServerData(const MemNode* message) {
    // The node is read in place and not released here; null is ignored.
    if (message) ProcessServerReply(message->buffer, message->use_size);
}

void TFrmDocManager::ProcessServerReply(const unsigned char* data, int length) {
    // A reply starts with the bytes 2 and 4, then the kind that selects the case. Three bytes are
    // enough to choose; each case then asks for the length that its own fixed bytes need, such as
    // 5 for the two result bytes of a save.
    if (!data || length < 3 || data[0] != 2 || data[1] != 4) return;
    try {
        switch (data[2]) {
            case 1:
                ReceiveRecordList(data, length);
                break;
            case 2:
                if (length >= 5) ReceiveSaveResult(data[3], data[4]);
                break;
            case 3:
                if (length >= 4) ReceiveTable(data, length);
                break;
            case 4:
                if (length >= 6) ReceivePatientList(data, length);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // A reply that does not unpack is dropped; the lists keep what they had.
        KV_LOG_ERROR("TFrmDocManager::ProcessServerReply", "reply 2/4/%d dropped: %s", data[2], e.what());
        // The list methods switch these off while they reload. An exception in between would skip
        // the line that switches them on again, so that is done here for both.
        m_PatientScrollAttached = true;
        m_DocumentScrollAttached = true;
    }
}

bool TFrmDocManager::HasRecords() const {
    // Active is asked first, so a data set that has not been loaded yet counts as having no
    // records.
    return m_CdsSearchDocument->Active() && !m_CdsSearchDocument->IsEmpty();
}

// Reads the row the cursor stands on, so the answer changes as the list scrolls. No records or an
// unknown field give an empty text.
QString TFrmDocManager::RecordText(const char* field) const {
    if (!HasRecords()) return {};
    TField* f = m_CdsSearchDocument->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

QString TFrmDocManager::PatientText(const char* field) const {
    if (!m_CdsSearchPatient->Active() || m_CdsSearchPatient->IsEmpty()) return {};
    TField* f = m_CdsSearchPatient->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

void TFrmDocManager::ReceivePatientList(const unsigned char* data, int length) {
    // Byte 4 of the reply tells whether the list comes with cloud data; the two cloud columns of
    // the record list are shown only then.
    const bool cloud = data[4] == 1;
    m_DocumentModel->SetColumnShown(QStringLiteral("IsCloud"), cloud, 80);
    m_DocumentModel->SetColumnShown(QStringLiteral("post_status"), cloud, 80);
    // Unpacked into a local data set first: if that throws, the patients shown so far are still in
    // place.
    TClientDataSet loaded;
    DocManagerUnpack(loaded, data, length, 6);
    // Off while SetData, First and Load move the cursor, so that these moves are not taken for a
    // choice of patient. The call at the end then asks once for the first patient's records.
    m_PatientScrollAttached = false;
    m_CdsSearchPatient->SetData(loaded.Data());
    m_CdsSearchPatient->First();
    m_PatientModel->Load(m_CdsSearchPatient.get());
    m_PatientScrollAttached = true;
    if (m_CdsSearchPatient->IsEmpty()) {
        // The record list is still asked for, with the id -1, so that the reply replaces the
        // records of the patient shown before.
        lblRecordCount->setText(Text("NotFoundRecord", "( 没有找到相应记录 )"));
        (void)SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition(QStringLiteral("-1")));
        return;
    }
    m_CdsSearchPatientAfterScroll();
}

void TFrmDocManager::m_CdsSearchPatientAfterScroll() {
    if (!m_CdsSearchPatient->Active() || m_CdsSearchPatient->IsEmpty()) return;
    // A value of 3 swallows exactly one scroll: it is set to -1 here, and the next scroll sends
    // its request again.
    if (m_PatientScrollSkip == 3) {
        m_PatientScrollSkip = -1;
        return;
    }
    (void)SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition(PatientText("p_id")));
    DBGrid3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TFrmDocManager::StopForwardReplay(const QString& caption) {
    // Only state 1 is ended; in any other state the caption, the timer and the state stay as they
    // are.
    if (m_PlayState != 1) return;
    m_Button_Play->setText(caption);
    CTGTimer->stop();
    m_PlayState = 0;
}

void TFrmDocManager::GrdSearchCellClick() {
    StopForwardReplay(Text("Play", "播放"));
    // With a single patient a click cannot move the cursor, so no scroll would ask for the
    // records; the click asks itself. With more rows the scroll does it.
    if (m_CdsSearchPatient->Active() && m_CdsSearchPatient->RecordCount() == 1) {
        (void)SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition(PatientText("p_id")));
        DBGrid3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
}

void TFrmDocManager::DBGrid3CellClick() {
    StopForwardReplay(QStringLiteral("播放"));
}

void TFrmDocManager::ReadListWords() {
    // Read again for every record list, so the words are those the language table holds when the
    // list arrives.
    m_Words.Duration = DurationWords();
    m_Words.Remote = Text("Remote", "远程档案");
    m_Words.Local = Text("Local", "本地档案");
    m_Words.Upload = Text("Upload", "上传成功");
    m_Words.UnFTP = Text("UnFTP", "没有PDF报告");
    m_Words.Unupload = Text("Unupload", "未上传");
}

void TFrmDocManager::ReceiveRecordList(const unsigned char* data, int length) {
    // Same order as for the patients: unpack locally, switch the scroll flag off, replace and
    // reload, switch it on, then run the scroll handler once for the first row. The count comes
    // last, since it reads the new data set.
    TClientDataSet loaded;
    DocManagerUnpack(loaded, data, length, 3);
    ReadListWords();
    m_DocumentScrollAttached = false;
    m_CdsSearchDocument->SetData(loaded.Data());
    m_CdsSearchDocument->First();
    m_DocumentModel->Load(m_CdsSearchDocument.get());
    m_DocumentScrollAttached = true;
    AdoSearchDocumentAfterScroll();
    ShowRecordCount();
}

void TFrmDocManager::ShowRecordCount() {
    const int records = m_CdsSearchDocument->Active() ? m_CdsSearchDocument->RecordCount() : 0;
    const int patients = m_CdsSearchPatient->Active() ? m_CdsSearchPatient->RecordCount() : 0;
    // Only when both lists are empty is nothing found; a patient without records is shown with a
    // count of 0.
    if (records == 0 && patients == 0) {
        lblRecordCount->setText(Text("NotFoundRecord", "( 没有找到相应记录 )"));
        return;
    }
    // The name is that of the patient row under the cursor. With the default words, 12 records
    // read "( name 共  12 条记录 )"; without a patient the name stays blank.
    lblRecordCount->setText(Text("NewTotalName", "(") + QLatin1Char(' ') + PatientText("name") +
                            QLatin1Char(' ') + Text("NewTotal", "共 ") + QLatin1Char(' ') +
                            QString::number(records) + Text("NewRecord", " 条记录 )"));
}

// ------------------------------------------------------------------ search, full screen

void TFrmDocManager::BitBtn5Click() {
    // Made at the first use and kept, so later clicks bring back the same dialog with this form as
    // its owner.
    if (!m_Search) m_Search = new TFrmDocSearch(this);
    // Changing a window flag hides a widget in Qt, so this has to come before show().
    m_Search->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_Search->show();
    m_Search->raise();
    m_Search->activateWindow();
}

void TFrmDocManager::btnAllClientClick() {
    btnExitAllClient->setEnabled(true);
    btnAllClient->setEnabled(false);
    Panel8->hide();
    Panel10->show();
    // The panels and the flag change before FormResize, and the chart is drawn after it, so that
    // it is drawn for the new layout. The scroll bar's value keeps the same part of the record in
    // view.
    m_FullScreen = true;
    FormResize();
    DrawChart(ScrollBar1->value());
    ShowInfoLine();
    RefreshChartInfo();
    HideAnalysisTools();
}

void TFrmDocManager::btnExitAllClientClick() {
    btnExitAllClient->setEnabled(false);
    btnAllClient->setEnabled(true);
    Panel8->show();
    Panel10->hide();
    // Same order on the way back: panels, flag, layout, then the chart at the unchanged scroll
    // position.
    m_FullScreen = false;
    FormResize();
    DrawChart(ScrollBar1->value());
    HideAnalysisTools();
}

void TFrmDocManager::ShowInfoLine() {
    // Gives an empty text for a missing, closed or empty data set and for an unknown field, so the
    // labels are cleared rather than left with the values of an earlier record.
    auto value = [](TClientDataSet* dataSet, const char* field) {
        if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return QString();
        TField* f = dataSet->FindField(QString::fromLatin1(field));
        return f ? f->AsString() : QString();
    };
    // These values come from the record loaded in m_Document, whereas RefreshChartInfo reads the
    // current row of the record list.
    const QString docId = value(m_Document->CdsDocument(), "doc_id");
    const QString name = value(m_Document->CdsPatient(), "name");
    const QString start = value(m_Document->CdsDocument(), "happen_time");
    lbFullDocId->setText(QStringLiteral("档案号：") + docId);
    lbFullName->setText(QStringLiteral("姓名：") + name);
    lbFullHappenTime->setText(QStringLiteral("监护开始时间：") + start);
    lbDocId->setText(docId);
    lbTimes->setText(value(m_Document->CdsDocument(), "times"));
    lbName->setText(name);
    lbHappenTime->setText(start);
}

void TFrmDocManager::RefreshChartInfo() {
    TField* start = HasRecords() ? m_CdsSearchDocument->FindField(QStringLiteral("happen_time")) : nullptr;
    TField* menses = HasRecords() ? m_CdsSearchDocument->FindField(QStringLiteral("last_menses")) : nullptr;
    // The gestational age is that at the start of monitoring, not today's: 268 days between the
    // two dates show "38+2". A null date, the same day or more than 364 days leave the label
    // empty.
    lbLastMenses->setText(start && menses && !start->IsNull() && !menses->IsNull()
                              ? GestationInfoText(menses->AsDateTime(), start->AsDateTime())
                              : QString());
    lbPaperSpeed->setText(PaperSpeedText(m_DrawDocument->GetPaperSpeed()));
}

void TFrmDocManager::HideAnalysisTools() {
    Rulers->HideAll();
    PanelGlass->hide();
    pnlPosLine->hide();
    lbImageCTGPos->hide();
    // Tracking ends together with the hidden line, so the flag agrees with what is on screen.
    m_ValueLineTracking = false;
}
