// The editor's own requests (event dictionary, doctors, users, patient
// search) and their replies 2/2, and the age column of the search grid.
#include <QComboBox>
#include <QTableView>
#include <cmath>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoFields.h"
#include "uRecordDates.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace {

// Asks the server for the editor's lists and patient searches and loads the answers. Requests
// return once sent; the answer comes in separately through ReceiveServerData and
// ProcessServerReply, which picks the target dataset by the reply's third byte and then its kind.
// LoadTable skips the header, four bytes for lists and five for searches, and unpacks the rest
// into the dataset, from which a grid model or combo box is filled. A standard exception while
// decoding a list or search reply is logged and goes no further.
constexpr char kReceiver[] = "TFrmDocumentInfo::ReceiveServerData";

// The search grid's age: years from birthday to the row's create_time.
QString SearchAgeText(TField& field) {
    // Without a row there is no create_time to count from, so the field's own text is shown.
    if (field.IsNull() || !field.DataSet() || field.DataSet()->IsEmpty()) return field.AsString();
    TField* created = field.DataSet()->FindField(QStringLiteral("create_time"));
    const int years = PatientAgeYears(field.AsDateTime(), created ? created->AsDateTime() : 0);
    return PatientAgeShown(years) ? QString::number(years) : QString();
}

}  // namespace

bool TFrmDocumentInfo::SendRequest(const QByteArray& bytes) {
    if (m_SocketClient && m_SocketClient->Send(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                               static_cast<int>(bytes.size())))
        return true;
    KV_LOG_WARN("TFrmDocumentInfo", "request 2/2/%d not sent (no link)", bytes.size() > 2 ? bytes.at(2) : -1);
    return false;
}

// Kind 16 brings the event dictionary and 37 the doctors; the reply repeats the kind in its fourth
// byte.
bool TFrmDocumentInfo::RequestDocInfoTable(int kind) {
    QByteArray bytes;
    bytes.append(char(2)).append(char(2)).append(char(1)).append(static_cast<char>(kind));
    return SendRequest(bytes);
}

bool TFrmDocumentInfo::RequestFullTable(int table) {
    QByteArray bytes;
    bytes.append(char(2)).append(char(2)).append(char(3)).append(static_cast<char>(table));
    return SendRequest(bytes);
}

// The condition follows the five head bytes as UTF-16, low byte first, with no length or
// terminator: "A1" becomes 65, 0, 49, 0. The reply carries the kind in its fifth byte, where 9
// sends the rows to the HIS comparison instead of the search grid.
bool TFrmDocumentInfo::SearchePatient(int kind, const QString& condition) {
    if (!m_BedDocument) return false;
    QByteArray bytes;
    bytes.append(char(2)).append(char(2)).append(char(2)).append(static_cast<char>(m_BedDocument->BedNo()));
    bytes.append(static_cast<char>(kind));
    for (QChar c : condition) bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return SendRequest(bytes);
}

void TFrmDocumentInfo::ReceiveServerData(const MemNode* message) {
    if (message) ProcessServerReply(message->buffer, message->use_size);
}

void TFrmDocumentInfo::LoadTable(TClientDataSet& dataSet, const unsigned char* data, int length, int from) {
    TMemoryStream stream;
    if (length > from) stream.Write(data + from, length - from);
    // Writing leaves the position behind the data, so it goes back to the start before the table
    // is read.
    stream.SetPosition(0);
    LoadFromPackedStream(dataSet, stream);
}

void TFrmDocumentInfo::ProcessServerReply(const unsigned char* data, int length) {
    // Byte 3 is read below for lists and users, so four bytes are the least a reply can have.
    if (!data || length < 4) return;
    if (data[1] == 18) {
        ReceiveEnergySetting(data, length);
        return;
    }
    QString name;
    try {
        switch (data[2]) {
            case 1:
                if (data[3] == 16) {
                    LoadTable(*m_CdsDicEvent, data, length, 4);
                    DsDicEvent->Load(m_CdsDicEvent.get());
                } else if (data[3] == 37) {
                    LoadTable(*m_CdsDoctor, data, length, 4);
                    FillDoctorList();
                }
                break;
            case 2: {
                KV_LOG_INFO(kReceiver, "CS_DOCINFO_SEARCH Init,%s", "DEBUG");
                if (!m_BedDocument || length < 5) return;
                if (data[4] == 9) {
                    // The HIS comparison takes the stored patients that match.
                    LoadTable(*m_CdsHis, data, length, 5);
                    DsHis->Load(m_CdsHis.get());
                    return;
                }
                LoadTable(*m_CdsSearchPatient, data, length, 5);
                if (m_CdsSearchPatient->FindField(QStringLiteral("birthday")))
                    dsSearch->SetGetText(QStringLiteral("birthday"), SearchAgeText);
                dsSearch->Load(m_CdsSearchPatient.get());
                KV_LOG_INFO(kReceiver, "DecodeReceiveServerDatafinally,%s", "Debug");
                break;
            }
            case 3:
                if (data[3] == 1) {
                    LoadTable(*m_CdsUser, data, length, 4);
                    // Users that arrive before the editor is loaded stay in the dataset, and the
                    // operator list is not filled from here.
                    if (m_BedDocument && m_Loaded) FillOperator();
                }
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        KV_LOG_INFO(kReceiver, "DecodeReceiveServerCatchException,Name:%s", qPrintable(name));
        KV_LOG_ERROR(kReceiver, "%s", e.what());
    }
}

// Fills the combo box and m_DoctorIds side by side, so the index of a chosen name finds its id.
// Both are cleared together, and a missing column still adds an empty name or a 0, which keeps the
// two equally long. An empty table leaves the former list in place.
void TFrmDocumentInfo::FillDoctorList() {
    if (!m_CdsDoctor->Active() || m_CdsDoctor->IsEmpty()) return;
    ComboBoxDoctor->clear();
    m_DoctorIds.clear();
    TField* name = m_CdsDoctor->FindField(QStringLiteral("name"));
    TField* id = m_CdsDoctor->FindField(QStringLiteral("doctorid"));
    for (m_CdsDoctor->First(); !m_CdsDoctor->Eof(); m_CdsDoctor->Next()) {
        ComboBoxDoctor->addItem(name ? name->AsString() : QString());
        m_DoctorIds.push_back(id ? id->AsInteger() : 0);
    }
}
