// The editor's opener: new patient and document ids, the state byte sent to
// the bed's analgesia unit and the closing of the editor.
#include <stdexcept>

#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uDocumentInfo.h"
#include "uLog.h"
#include "uCommon.h"
#include "uMemPool.h"
#include "uMonitorMessages.h"
#include "uSocketClient.h"

// Gets new ids for the record being edited and passes command frames to the unit at the bed. Id
// requests are built as raw bytes and leave through SendRequest; a unit command goes from
// SendUnitState through BuildUnitFrame to RelayToUnit, which puts the frame into a pool buffer.
// Both paths answer false without a document, and true says only that the message was sent.
// SpeedButton1Click uses the document's ids before it puts a replaced patient id back, then closes
// the editor.
bool TFrmDocumentInfo::IsShowingDocument(const TBedDocument* document) const {
    return document && document == m_BedDocument;
}

// Table 10 asks for a patient id and 11 for a document id. For bed 5 and table 10 the message is
// 2, 3, 3, 5, 10. The ids arrive later, so SaveChecked waits for them.
bool TFrmDocumentInfo::RequestNewId(int table) {
    if (!m_BedDocument) return false;
    if (m_Origin == QLatin1String("DocManager") || ViewState(m_BedDocument).StoppedCopy()) {
        // A stored record has its document id already; the id table's answer
        // would otherwise overwrite the stored patient row's p_id.
        if (table == 11) return false;
        return RequestTable(13, 10);
    }
    QByteArray bytes;
    bytes.append(char(2)).append(char(3)).append(char(3)).append(static_cast<char>(m_BedDocument->BedNo()));
    bytes.append(static_cast<char>(table));
    return SendRequest(bytes);
}

bool TFrmDocumentInfo::RelayToUnit(std::uint8_t kind, const std::uint8_t* frame, int length) {
    if (!m_BedDocument || !m_SocketClient) return false;
    TMemPool* pool = m_MemPool ? m_MemPool : GetGlobalMemPool();
    TMemNodeHandle message = MonitorMessages::UnitRelay(pool, m_BedDocument->BedNo(), kind, frame, length);
    if (!message) {
        KV_LOG_WARN("TFrmDocumentInfo", "unit command for bed %d not sent: no buffer", m_BedDocument->BedNo());
        return false;
    }
    return m_SocketClient->Send(message.Get());
}

bool TFrmDocumentInfo::BuildUnitFrame(std::uint8_t command, const std::uint8_t* payload) {
    if (!m_BedDocument) return false;
    std::uint8_t frame[10] = {};
    const int n = AnalgesiaUnitFrame::SizeFor(command);
    if (!AnalgesiaUnitFrame::Fill(frame, n, command, payload)) return false;
    return RelayToUnit(MonitorMessages::kRelayAnalgesia, frame, n);
}

bool TFrmDocumentInfo::SendUnitState(std::uint8_t value) {
    // Kept before the send, so the member holds the requested value even when the command does not
    // go out.
    m_UnitState = value;
    const std::uint8_t payload[3] = {value, 0, 0};
    return BuildUnitFrame(kAnalgesiaStateByte, payload);
}

void TFrmDocumentInfo::SpeedButton1Click() {
    if (m_BedDocument) {
        try {
            if (m_BedDocument->GetDocId() == QLatin1String("0")) m_BedDocument->SetPId(QStringLiteral("0"));
            bool pOk = false, dOk = false;
            const std::int32_t pId = m_BedDocument->GetPId().toInt(&pOk);
            const std::int32_t docId = m_BedDocument->GetDocId().toInt(&dOk);
            // Empty text fails the conversion too; the handler below then shows the error and
            // leaves the editor open.
            if (!pOk || !dOk) throw std::runtime_error("the record's ids are not numbers");
            (void)RequestTable(10, pId);
            (void)RequestTable(11, docId);
            (void)SendUnitState(0);
            if (m_Origin == QLatin1String("Monitor") && m_StopAfterSave && OnStopMonitorBed)
                OnStopMonitorBed(ViewState(m_BedDocument).WindowSlot());
            if (!m_ReplacedPId.isEmpty()) m_BedDocument->SetPId(m_ReplacedPId);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TFrmDocumentInfo::SpeedButton1Click", "%s", e.what());
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
    }
    close();
}
