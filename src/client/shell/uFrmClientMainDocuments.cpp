// The main window's record operations: the patient-document form with its
// table callbacks, the records archive, the multi-parameter record form, and
// the messages that ask open maintenance forms to reload.
#include <QByteArray>
#include <QTabWidget>
#include <algorithm>
#include <exception>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientFormViews.h"
#include "uClientProtocol.h"
#include "uCommon.h"
#include "uCommonFun.h"
#include "uFrmClientMain.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageNumbers.h"
#include "uMonitorPlacement.h"

namespace {

// These names are the keys under which TClientFormRegistry creates and finds the forms, so they
// must match the registered class names exactly.
constexpr const char* kDocInfoClass = "TFrmDocumentInfo";
constexpr const char* kDocManagerClass = "TFrmDocManager";
constexpr const char* kParamInfoClass = "TFrmParamInfo";

// Writes the key as four bytes, lowest first, whatever the machine's own byte order. The shifts
// work on the unsigned value, so negative keys need no special case: 258 gives 02 01 00 00 and -1
// gives FF FF FF FF.
void MainAppendKey(QByteArray& bytes, std::int32_t key) {
    const auto value = static_cast<std::uint32_t>(key);
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

// Builds the five-byte head of the table requests. The callers pass sub 1 to load a table and 2 to
// save one. Target and table id keep only their low byte, so 300 would go out as 44. SendChangeSet
// reads the table id back from index 4, so that position must not move.
QByteArray MainRecordRequest(unsigned char command, unsigned char sub, int target, int tableId) {
    QByteArray bytes;
    bytes.append(static_cast<char>(ProtocolByte(TClientClass::Request)));
    bytes.append(static_cast<char>(command));
    bytes.append(static_cast<char>(sub));
    bytes.append(static_cast<char>(target & 0xFF));
    bytes.append(static_cast<char>(tableId & 0xFF));
    return bytes;
}

// [2, command, 1, table id]: a maintenance form's table again.
QByteArray MainTableRequest(unsigned char command, int tableId) {
    // The table id goes in as the target and lands in byte 3; the cut then drops the unused fifth
    // byte. Command 16 with table 7 gives [2, 16, 1, 7].
    QByteArray bytes = MainRecordRequest(command, 1, tableId, 0);
    bytes.truncate(4);
    return bytes;
}

}  // namespace

// Copies the bytes into a node from the main pool and hands it to the link. An empty message, a
// missing link or pool, or no node to be had gives false; otherwise the result is that of Send.
bool TFrmClientMain::SendBytes(const QByteArray& bytes) {
    if (!m_SocketClient || !m_MemPool || bytes.isEmpty()) return false;
    TMemNodeHandle guard = TakeMemNode(m_MemPool, static_cast<int32_t>(bytes.size()));
    MemNode* node = guard.Get();
    if (!node) return false;
    std::copy(bytes.begin(), bytes.end(), node->buffer);
    node->use_size = static_cast<int32_t>(bytes.size());
    return m_SocketClient->Send(node);
}

// Takes the header by value because the packed changes are appended to it. True means nothing is
// left unsent: the changes went out or there were none. A null data set, a failure while packing
// or a failed send gives false.
bool TFrmClientMain::SendChangeSet(QByteArray header, TClientDataSet* dataSet) {
    if (!dataSet) return false;
    try {
        if (!AppendPackedChangeSet(header, *dataSet)) return true;  // nothing to save
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmClientMain::SaveTable", "table %d: the change set cannot be made: %s",
                    static_cast<unsigned char>(header.at(4)), e.what());
        return false;
    }
    if (SendBytes(header)) return true;
    KV_LOG_WARN("TFrmClientMain::SaveTable", "table %d: the change set was not sent (no link)",
                static_cast<unsigned char>(header.at(4)));
    return false;
}

bool TFrmClientMain::LoadDocumentTable(int tableId, std::int32_t key) {
    if (!m_DocInfoDocument || !m_SocketClient) return false;
    MemNode* node = m_DocInfoDocument->MakeDocumentRequest(static_cast<std::uint8_t>(tableId), key);
    if (!node) return false;
    // The document made this node, so the handle gets the document's pool and not m_MemPool.
    TMemNodeHandle request(m_DocInfoDocument->MemPool(), node);
    return m_SocketClient->Send(node);
}

bool TFrmClientMain::SaveDocumentTable(int tableId, TClientDataSet* dataSet) {
    if (!m_DocInfoDocument) return false;
    return SendChangeSet(MainRecordRequest(3, 2, m_DocInfoDocument->BedNo(), tableId), dataSet);
}

// A stopped copy is addressed by its window slot, not by a bed number. The request has ten bytes:
// the head, the four-byte key and a closing zero, which LoadParamTable does not add.
bool TFrmClientMain::LoadStoppedTable(int tableId, std::int32_t key) {
    if (!m_DocInfoDocument) return false;
    QByteArray bytes = MainRecordRequest(9, 1, ViewState(m_DocInfoDocument).WindowSlot(), tableId);
    MainAppendKey(bytes, key);
    bytes.append('\0');
    return SendBytes(bytes);
}

bool TFrmClientMain::SaveStoppedTable(int tableId, TClientDataSet* dataSet) {
    if (!m_DocInfoDocument) return false;
    const int window = ViewState(m_DocInfoDocument).WindowSlot();
    return SendChangeSet(MainRecordRequest(9, 2, window, tableId), dataSet);
}

bool TFrmClientMain::LoadParamTable(int tableId, std::int32_t key) {
    auto* form = dynamic_cast<IParamInfoForm*>(m_ParamInfoForm.data());
    if (!form || !m_ParamInfoDocument) return false;
    QByteArray bytes = MainRecordRequest(11, 1, form->DocumentBedNo(), tableId);
    MainAppendKey(bytes, key);
    return SendBytes(bytes);
}

bool TFrmClientMain::SaveParamTable(int tableId, TClientDataSet* dataSet) {
    auto* form = dynamic_cast<IParamInfoForm*>(m_ParamInfoForm.data());
    if (!form || !m_ParamInfoDocument) return false;
    return SendChangeSet(MainRecordRequest(11, 2, form->DocumentBedNo(), tableId), dataSet);
}

// Builds a new form for each opening and picks the functions that load and save its tables. The
// monitor callbacks read m_DocInfoDocument when they run, not the document passed here, so callers
// must set that member first.
QWidget* TFrmClientMain::MakeDocInfoForm(TBedDocument* document) {
    if (m_DocInfoForm) {
        // The old form goes once its own handlers have returned; its name is
        // free at once, so replies reach the new one.
        m_DocInfoForm->setObjectName(QString());
        m_DocInfoForm->hide();
        m_DocInfoForm->deleteLater();
        m_DocInfoForm = nullptr;
    }
    QWidget* widget = TClientFormRegistry::Create(QString::fromLatin1(kDocInfoClass), this, nullptr);
    if (!widget) {
        FormNotAvailable(QString::fromLatin1(kDocInfoClass));
        return nullptr;
    }
    widget->setObjectName(QStringLiteral("FrmDocInfo"));
    m_DocInfoForm = widget;
    auto* form = dynamic_cast<IDocumentInfoForm*>(widget);
    if (!form) {
        KV_LOG_WARN("TFrmClientMain::OpenDocInfo", "%s offers no patient-document operations", kDocInfoClass);
        return nullptr;
    }
    form->SetStopMonitorEvent([this](int window) { StopMonitorBed(window); });
    auto* manager = dynamic_cast<IDocManagerForm*>(m_DocManager.data());
    // The tab is tested before the kind of document: with the document-management tab in front,
    // even a stopped copy works through the manager's callbacks. Otherwise a stopped copy goes by
    // window slot and a live one by bed number.
    if (PageControlMain->currentWidget() == TabSheetDocManage && manager) {
        form->SetTableCallbacks(manager->TableCallbacks());
        form->SetOrigin(QStringLiteral("DocManager"));
    } else if (ViewState(document).StoppedCopy()) {
        form->SetTableCallbacks({[this](int t, std::int32_t k) { return LoadStoppedTable(t, k); },
                                 [this](int t, TClientDataSet* d) { return SaveStoppedTable(t, d); }});
        form->SetOrigin(QStringLiteral("Monitor"));
    } else {
        form->SetTableCallbacks({[this](int t, std::int32_t k) { return LoadDocumentTable(t, k); },
                                 [this](int t, TClientDataSet* d) { return SaveDocumentTable(t, d); }});
        form->SetOrigin(QStringLiteral("Monitor"));
    }
    return widget;
}

// ShowModal holds this call while events go on, so another request can arrive meanwhile;
// m_DocInfoBusy keeps it from opening a second modal form.
void TFrmClientMain::OpenDocInfo(TBedDocument* document) {
    m_DocInfoDocument = document;
    if (!document || m_DocInfoBusy) return;
    QWidget* widget = MakeDocInfoForm(document);
    auto* form = dynamic_cast<IDocumentInfoForm*>(widget);
    if (!form) return;
    m_DocInfoBusy = true;
    try {
        if (form->ShowDocument(document)) {
            form->SetMarked(false);
            form->ShowModal();
        }
    } catch (const std::exception& e) {
        // The exception ends here so that the flag below is cleared. If it stayed set, OpenDocInfo
        // would open no further document.
        KV_LOG_WARN("TFrmClientMain::OpenDocInfo", "the patient-document form failed: %s", e.what());
    }
    // ReopenDocInfo may have replaced the form while it was modal, so nothing after ShowModal may
    // use the form pointer.
    m_DocInfoBusy = false;
}

// Puts a new form in place and loads it, but leaves the modal step to ShowDocInfo. It does not
// test m_DocInfoBusy, so it also runs while OpenDocInfo is still inside ShowModal.
bool TFrmClientMain::ReopenDocInfo(TBedDocument* document) {
    m_DocInfoDocument = document;
    if (!document) return false;
    auto* form = dynamic_cast<IDocumentInfoForm*>(MakeDocInfoForm(document));
    return form && form->ShowDocument(document);
}

void TFrmClientMain::ShowDocInfo() {
    if (auto* form = dynamic_cast<IDocumentInfoForm*>(m_DocInfoForm.data())) {
        form->SetMarked(false);
        form->ShowModal();
    }
}

void TFrmClientMain::MarkDocInfoForm() {
    if (auto* form = dynamic_cast<IDocumentInfoForm*>(m_DocInfoForm.data())) form->SetMarked(true);
}

void TFrmClientMain::StopMonitorBed(int window) {
    if (auto* placed = dynamic_cast<IPlacedWindow*>(m_Placement->Window(window))) placed->StopMonitor();
}

// Searches the monitor windows for a live document with this id. A window whose current document
// is its stopped one does not count.
bool TFrmClientMain::IsDocumentMonitored(qint64 docId) const {
    for (int no = 0; no < m_Placement->WindowCount(); ++no) {
        auto* window = dynamic_cast<IMonitorWindow*>(m_Placement->Window(no));
        TBedDocument* live = window ? window->Document() : nullptr;
        if (!live || live == window->StoppedDocument()) continue;
        bool ok = false;
        // toLongLong yields 0 for text that is not a number, so without ok such a document would
        // match docId 0. The ok test stands last because the conversion on its left fills it.
        if (live->GetDocId().toLongLong(&ok) == docId && ok) return true;
    }
    return false;
}

void TFrmClientMain::ClearBedPanel(int bed) {
    if (auto* tile = dynamic_cast<IBedTile*>(m_Placement->TileView(bed))) tile->RefreshState();
}

// Compares the document objects, not their ids: the form is hidden only if its document is the
// very object the dispatcher holds for this bed.
void TFrmClientMain::HideDocInfoOfBed(int bed) {
    if (m_DocInfoForm && m_DocInfoDocument && Dispatcher() &&
        m_DocInfoDocument == Dispatcher()->BedDocument(bed))
        m_DocInfoForm->hide();
}

// Unlike the patient-document form, this one is created once and reused. Its callbacks are set at
// each opening because the tab in front, which decides between the manager's functions and the
// window's own, may have changed.
void TFrmClientMain::OpenParamInfo(TParamDocument* document) {
    m_ParamInfoDocument = document;
    if (!m_ParamInfoForm) {
        QWidget* widget = TClientFormRegistry::Create(QString::fromLatin1(kParamInfoClass), this, nullptr);
        if (!widget) {
            FormNotAvailable(QString::fromLatin1(kParamInfoClass));
            return;
        }
        widget->setObjectName(QStringLiteral("FrmParamInfo"));
        m_ParamInfoForm = widget;
    }
    auto* form = dynamic_cast<IParamInfoForm*>(m_ParamInfoForm.data());
    if (!form) {
        KV_LOG_WARN("TFrmClientMain::OpenParamInfo", "%s offers no record operations", kParamInfoClass);
        return;
    }
    auto* manager = dynamic_cast<IParamManagerForm*>(m_ParamManager.data());
    if (PageControlMain->currentWidget() == TabSheetParamManager && manager)
        form->SetTableCallbacks(manager->TableCallbacks());
    else
        form->SetTableCallbacks({[this](int t, std::int32_t k) { return LoadParamTable(t, k); },
                                 [this](int t, TClientDataSet* d) { return SaveParamTable(t, d); }});
    form->ShowDocument(document, [shown = m_ParamInfoForm] {
        if (shown) shown->show();
    });
}

// Reuses the first open manager form or creates one inside its tab. The callbacks are given once,
// at creation, while the search for recent records runs on every call, also for a form that was
// already open.
QWidget* TFrmClientMain::OpenDocManager() {
    const QString className = QString::fromLatin1(kDocManagerClass);
    const std::vector<QWidget*> open = TClientFormRegistry::OpenForms(className, this);
    QWidget* form = open.empty() ? nullptr : open.front();
    if (!form) {
        form = TClientFormRegistry::Create(className, this, TabSheetDocManage);
        if (!form) {
            FormNotAvailable(className);
            return nullptr;
        }
        if (form->parentWidget() != TabSheetDocManage) form->setParent(TabSheetDocManage);
        form->setGeometry(TabSheetDocManage->rect());
        form->show();
        m_DocManager = form;
        if (auto* manager = dynamic_cast<IDocManagerForm*>(form)) {
            manager->SetOpenRecordCallback([this](TBedDocument* document) { OpenDocInfo(document); });
            manager->SetMonitoredCheck([this](qint64 docId) { return IsDocumentMonitored(docId); });
        }
    }
    if (auto* manager = dynamic_cast<IDocManagerForm*>(form)) manager->SearchRecentRecords();
    return form;
}

IReportRequestReceiver* TFrmClientMain::EnsureDocManager() {
    return dynamic_cast<IReportRequestReceiver*>(OpenDocManager());
}

void TFrmClientMain::actDocManagerExecute() {
    ShowChildForm(QString::fromLatin1(kDocManagerClass));
    // Without a form the tabs stay as they are, so no empty page comes to the front.
    if (!OpenDocManager()) return;
    PageControlMain->setTabVisible(PageControlMain->indexOf(TabSheetDocManage), true);
    PageControlMain->setCurrentWidget(TabSheetDocManage);
}

// Requests tables 7 and 22 once for each open form, so nothing is sent while no such form is open.
void TFrmClientMain::RefreshDeviceForm() {
    const auto forms = TClientFormRegistry::OpenForms(QStringLiteral("TFrmMaintainDevice"), this);
    for (size_t i = 0; i < forms.size(); ++i)
        for (int table : {7, 22}) (void)SendBytes(MainTableRequest(16, table));  // logged by the link
}

void TFrmClientMain::ReloadEventDictionary() {
    const auto forms = TClientFormRegistry::OpenForms(QStringLiteral("TFrmFetalEventConfig"), this);
    for (size_t i = 0; i < forms.size(); ++i)
        (void)SendBytes(MainTableRequest(13, 16));  // logged by the link
}
