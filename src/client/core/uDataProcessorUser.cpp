/*
 * Sorts server messages by their first two bytes and keeps the link alive from a thread of its
 * own. ProcessServerMessage sends relayed bed data through the login check and the display filter
 * to the live handlers, and replies to the user, the configuration, a bed's document or an open
 * form. Errors derived from std::exception are caught and logged around the dispatch, so one bad
 * message does not end the processing. The heartbeat thread starts at the end of the constructor,
 * waits for the login and shares m_Running and the pause lock with the destructor, which has to
 * join it before the members go.
 */
#include "uDataProcessorUser.h"

#include <algorithm>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientProtocol.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSysUser.h"

namespace {

// The form class that takes a reply command (its first open form).
const char* ReplyFormClass(std::uint8_t command) {
    // The names are the keys by which the router finds the forms. Null means that no form takes
    // the command, and ProcessServerReply then logs it as having no receiver.
    switch (command) {
        case ProtocolByte(TClientCommand::UserManager):
            return "TFrmUserManager";
        case ProtocolByte(TClientCommand::Dictionary):
            return "TFrmDictionarySet";
        case ProtocolByte(TClientCommand::ReportDesign):
            return "TFrmReportManager";
        case ProtocolByte(TClientCommand::ReportRun):
            return "TFrmReportShow";
        case ProtocolByte(TClientCommand::MultiParam):
            return "TFrmParamManager";
        case ProtocolByte(TClientCommand::FetalAlarmConfig):
            return "TFrmFetalAlarmConfig";
        case ProtocolByte(TClientCommand::FetalEventConfig):
            return "TFrmFetalEventConfig";
        case ProtocolByte(TClientCommand::FetalMonitorConfig):
            return "TFrmFetalMonitorConfig";
        case ProtocolByte(TClientCommand::MaintainAction):
            return "TFrmMaintainAction";
        case ProtocolByte(TClientCommand::MaintainDevice):
            return "TFrmMaintainDevice";
        case ProtocolByte(TClientCommand::MaintainGroup):
            return "TFrmMaintainGroup";
        default:
            return nullptr;
    }
}

// An object name looked up among the owner's components, not a form class for the router.
constexpr const char* kDocInfoComponent = "FrmDocInfo";

}  // namespace

TDataProcessorUser::TDataProcessorUser(IDataProcessorOwner* owner, THeartbeat heartbeat, QObject* parent)
    : QObject(parent), m_Owner(owner), m_Heartbeat(heartbeat) {
    if (TClientConfig* config = owner ? owner->OwnerConfig() : nullptr) {
        m_ShowBed = config->ShowBed;
        m_ShowAnalgesia = config->ShowAnalgesia;
        m_ShowParameter = config->ShowParameter;
    }
    // New points redraw the bed's shown windows at the next repaint tick.
    connect(&m_Notices, &TClientNotices::BedDataArrived, &m_Repaint, &TRepaintTimer::MarkWindows);
    // Started last, because the thread reads the owner and the heartbeat settings at once. With a
    // null owner it never gets past the wait for the login, so it does not touch the owner further
    // on.
    m_HeartbeatThread = std::thread([this] { HeartbeatThread(); });
}

TDataProcessorUser::~TDataProcessorUser() {
    // Views may outlive us in tests; they are told nothing more.
    m_MonitorForms.fill(nullptr);
    m_BedPanels.fill(nullptr);
    m_Running.store(false);
    {
        // Taken although the flag is already set: a thread that has just seen the old value holds
        // this lock until it really waits, so the notification cannot fall in between and be
        // missed.
        std::lock_guard<std::mutex> guard(m_PauseLock);
        m_Pause.notify_all();
    }
    // A std::thread destroyed while still joinable ends the program, and the thread uses members
    // of this object.
    if (m_HeartbeatThread.joinable()) m_HeartbeatThread.join();
}

// Also called from the heartbeat thread. A missing owner or user counts as not logged in.
bool TDataProcessorUser::IsLoggedIn() const {
    TSysUser* user = m_Owner ? m_Owner->OwnerUser() : nullptr;
    return user && user->LoggedIn();
}

void TDataProcessorUser::ProcessServerMessage(MemNode* message) {
    if (!message || message->use_size < 1) return;
    switch (message->buffer[0]) {
        case ProtocolByte(TClientClass::Relayed):
            ProcessDeviceData(message);
            break;
        case ProtocolByte(TClientClass::Request):
            ProcessServerReply(message);
            break;
        default:
            break;
    }
    // Reached for every message that is not empty, even of an unknown class or dropped before the
    // login, and after the handlers have run.
    m_Pending.Offer(message);
}

// Needs two bytes, which ProcessDeviceData checks first.
bool TDataProcessorUser::PassesDisplayFilter(const MemNode* message) const {
    const unsigned char* m = message->buffer;
    switch (m[1]) {
        case 1:  // real-time data: an analgesia unit's 'c' record, or a fetal monitor's
            // Byte 9 holds the device type only in a 'c' record (0x63). A type of 0x42 has the
            // high half 4 and follows the analgesia setting; other kinds and records too short for
            // byte 9 follow the bed setting.
            if (message->use_size > 9 && m[6] == 0x63 && (m[9] >> 4) == 0x4) return m_ShowAnalgesia;
            return m_ShowBed;
        case 3:  // alarms
            return m_ShowBed;
        case 5:  // analgesia data
            return m_ShowAnalgesia;
        case 6:    // multi-parameter data
        case 129:  // multi-parameter bed status
            return m_ShowParameter;
        case 4:
        case 113:
        case 116:
        case 117:
        case 118:
        case 146:
            return true;
        // A sub command not listed above stops here, so a new one has to be added to this switch
        // as well as to ProcessLiveData.
        default:
            return false;
    }
}

void TDataProcessorUser::ProcessDeviceData(const MemNode* message) {
    if (!IsLoggedIn() || message->use_size < 2 || !PassesDisplayFilter(message)) return;
    try {
        ProcessLiveData(message);
        // Called after the live handlers, so the receiver finds the documents up to date; it is
        // skipped when a handler throws.
        if (m_DeviceData) m_DeviceData(message);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorUser::ProcessDeviceData", "command %d: %s",
                     message->use_size > 1 ? message->buffer[1] : -1, e.what());
    }
}

void TDataProcessorUser::ProcessServerReply(const MemNode* message) {
    if (message->use_size < 2) return;
    const std::uint8_t command = message->buffer[1];
    // A message of two bytes gets -1, which matches none of the sub commands below.
    const int sub = message->use_size > 2 ? message->buffer[2] : -1;
    // Before login the server answers nothing but the login and the tables.
    if (command != ProtocolByte(TClientCommand::Session) && !IsLoggedIn()) {
        KV_LOG_DEBUG("TDataProcessorUser::ProcessServerReply", "reply 2/%d before login dropped", command);
        return;
    }
    try {
        switch (command) {
            case ProtocolByte(TClientCommand::Session):
                if (sub == ProtocolByte(TSessionSub::Login)) {
                    if (TSysUser* user = m_Owner->OwnerUser()) user->ReceiveServerData(message);
                } else if (sub == ProtocolByte(TSessionSub::GetData)) {
                    // The order matters: the configuration loads the table first, then the
                    // documents take the dictionary from it, and the other receivers come last and
                    // see both.
                    if (TClientConfig* config = m_Owner->OwnerConfig()) config->ReceiveServerData(message);
                    TakeLateDictionary(message);
                    for (const THandler& receiver : m_TableReceivers) receiver(message);
                }
                break;
            case ProtocolByte(TClientCommand::PatientInfo):
            case ProtocolByte(TClientCommand::Analgesia):
                ToComponent(kDocInfoComponent, message);
                break;
            case ProtocolByte(TClientCommand::Record):
                if (sub >= 1 && sub <= 4)
                    ToEveryForm("TFrmDocManager", message);
                else if (sub == 5)
                    ToFirstForm("TFrmDocSearch", message);
                break;
            case ProtocolByte(TClientCommand::Document):
                ProcessBedReply(message);
                break;
            case ProtocolByte(TClientCommand::MonitorData):
                ToStoppedWindow(message);
                break;
            case ProtocolByte(TClientCommand::MultiParamData):
                if (m_ParamIntake)
                    m_ParamIntake->ProcessParamReply(message);
                else
                    KV_LOG_INFO("TDataProcessorUser::ProcessServerReply",
                                "reply 2/11 dropped: no TParamDocument intake");
                break;
            case ProtocolByte(TClientCommand::ThreeAnalyse):
                ProcessThreeAnalyseRecord(message);
                break;
            case ProtocolByte(TClientCommand::Heartbeat):
                ReceiveHeartbeat();
                break;
            case ProtocolByte(TClientCommand::WebService):
                if (sub == 2 || sub == 4)
                    ToComponent(kDocInfoComponent, message);
                else if (sub == 3)
                    ToEveryForm("TFrmLoadForm", message);
                break;
            default:
                // Commands without a case of their own end here, so a form that takes whole
                // replies needs just an entry in ReplyFormClass.
                if (const char* form = ReplyFormClass(command))
                    ToFirstForm(form, message);
                else
                    KV_LOG_DEBUG("TDataProcessorUser::ProcessServerReply", "reply 2/%d/%d has no receiver",
                                 command, sub);
                break;
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorUser::ProcessServerReply", "reply 2/%d/%d: %s", command, sub, e.what());
    }
}

// No router and no open form have the same result: the reply is dropped with a debug line. Nothing
// is kept for a form that opens later.
void TDataProcessorUser::ToFirstForm(const char* className, const MemNode* message) {
    if (m_ReplyRouter && m_ReplyRouter->ToFirstForm(QString::fromLatin1(className), message)) return;
    KV_LOG_DEBUG("TDataProcessorUser::ProcessServerReply", "no open %s: reply 2/%d dropped", className,
                 message->buffer[1]);
}

void TDataProcessorUser::ToEveryForm(const char* className, const MemNode* message) {
    if (m_ReplyRouter && m_ReplyRouter->ToEveryForm(QString::fromLatin1(className), message) > 0) return;
    KV_LOG_DEBUG("TDataProcessorUser::ProcessServerReply", "no open %s: reply 2/%d dropped", className,
                 message->buffer[1]);
}

void TDataProcessorUser::ToComponent(const char* name, const MemNode* message) {
    // The cast gives null both when the component does not exist and when it does not take server
    // replies, so one test covers both.
    auto* receiver = dynamic_cast<IServerReplyReceiver*>(m_Owner->OwnerComponent(QString::fromLatin1(name)));
    if (!receiver) {
        KV_LOG_DEBUG("TDataProcessorUser::ProcessServerReply", "no %s: reply 2/%d dropped", name,
                     message->buffer[1]);
        return;
    }
    receiver->ReceiveServerData(message);
}

// True means that the full time has passed, false that the object is shutting down. The condition
// is tested before and after waiting, so a stop set earlier returns at once and a chance wake-up
// does not shorten the pause.
bool TDataProcessorUser::PauseHeartbeat(int ms) {
    std::unique_lock<std::mutex> lock(m_PauseLock);
    return !m_Pause.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_Running.load(); });
}

void TDataProcessorUser::HeartbeatThread() {
    // Looks for the login at least once a second, or more often when the heartbeat period is
    // shorter.
    while (m_Running.load() && !IsLoggedIn())
        if (!PauseHeartbeat(std::min(1000, m_Heartbeat.PeriodMs))) return;
    if (!m_Running.load() || !PauseHeartbeat(m_Heartbeat.FirstDelayMs)) return;
    const unsigned char heartbeat[2] = {ProtocolByte(TClientClass::Request),
                                        ProtocolByte(TClientCommand::Heartbeat)};
    while (m_Running.load()) {
        // Fetched anew in each round, so the thread keeps no pointer to a link across a pause.
        if (TSocketClient* link = m_Owner->OwnerSocketClient()) {
            if (link->Send(heartbeat, 2)) m_HeartbeatsSent.fetch_add(1);
        }
        if (!PauseHeartbeat(m_Heartbeat.PeriodMs)) return;
        // fetch_add returns the old value, hence the 1. The count goes up after each period,
        // whether or not a heartbeat could be sent.
        const int count = m_HeartbeatCount.fetch_add(1) + 1;
        // The first test switches the closing off and also keeps a zero out of the division. With
        // CloseEvery at 30 the link is closed at 30, and again at 60 and 90 if the count runs on.
        if (m_Heartbeat.CloseEvery > 0 && count % m_Heartbeat.CloseEvery == 0) {
            KV_LOG_WARN("TDataProcessorUser::HeartbeatThread",
                        "no heartbeat reply for %d s: the link is closed", count);
            if (TSocketClient* link = m_Owner->OwnerSocketClient()) link->Close();
        }
    }
}
