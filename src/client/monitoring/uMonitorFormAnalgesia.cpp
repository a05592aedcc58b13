// The labour-analgesia control of the monitoring window: start, pause and
// stop of the unit's output, the manual intensity buttons of the three
// channels, the ramp after a start and the start that waits for the filing.
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "KVImagePanel.h"
#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"

using namespace MonitorMessages;

namespace {

// Channels C, A, B: their unit command; the loop timers A, B, C ramp them in that order.
constexpr std::uint8_t kAnalgesiaChannelCommand[3] = {kAnalgesiaIntensityC, kAnalgesiaIntensityA,
                                                      kAnalgesiaIntensityB};
constexpr int kAnalgesiaHoldMs = 3000;

int AnalgesiaLoopOf(std::uint8_t command) {
    for (int i = 0; i < 3; ++i)
        if (kAnalgesiaChannelCommand[i] == command) return i;
    return -1;
}

}  // namespace

void TfrmMonitorForm::ConnectAnalgesia() {
    static const char* const kUp[3] = {"SBUpC", "SBUpA", "SBUpB"};
    static const char* const kDown[3] = {"SBDownC", "SBDownA", "SBDownB"};
    static const char* const kHints[3] = {"桡神经虎口部（合谷穴）与腕部正中神经（内关穴）",
                                          "脊柱中心线，T10~L1区域", "脊柱中心线，L5~S4区域"};
    TKVImagePanel* rows[3] = {PanelC, PanelA, PanelB};
    for (int i = 0; i < 3; ++i) {
        SBUp[i] = ImageUp[i];
        SBDown[i] = ImageDown[i];
        SBUp[i]->setObjectName(QString::fromLatin1(kUp[i]));
        SBDown[i]->setObjectName(QString::fromLatin1(kDown[i]));
        rows[i]->setToolTip(QString::fromUtf8(kHints[i]));
        TMonitorMouse::THandlers up;
        up.Click = [this, i] { IntensityButtonClick(i, true); };
        m_Mouse->Watch(SBUp[i], std::move(up));
        TMonitorMouse::THandlers down;
        down.Click = [this, i] { IntensityButtonClick(i, false); };
        m_Mouse->Watch(SBDown[i], std::move(down));
    }
    TMonitorMouse::THandlers start;
    start.Click = [this] { ImageStartClick(); };
    m_Mouse->Watch(ImageStart, std::move(start));

    QTimer* channelTimers[3] = {TimerC, TimerA, TimerB};
    QTimer* loopTimers[3] = {TimerLoopValueA, TimerLoopValueB, TimerLoopValueC};
    for (int i = 0; i < 3; ++i) {
        channelTimers[i]->setInterval(TMonitorTimers::Interval(
            channelTimers[i]->objectName().toLatin1().constData(), channelTimers[i]->interval()));
        connect(channelTimers[i], &QTimer::timeout, this, [this, i] { TimerChannelTimer(i); });
        connect(loopTimers[i], &QTimer::timeout, this, [this, i] { TimerLoopValueTimer(i); });
    }
    TimerCheckEnergy->setInterval(TMonitorTimers::Interval("TimerCheckEnergy", TimerCheckEnergy->interval()));
    connect(TimerCheckEnergy, &QTimer::timeout, this, &TfrmMonitorForm::TimerCheckEnergyTimer);
    TimerCheckSave->setInterval(TMonitorTimers::Interval("TimerCheckSave", TimerCheckSave->interval()));
    connect(TimerCheckSave, &QTimer::timeout, this, &TfrmMonitorForm::TimerCheckSaveTimer);
    m_IntensityHoldTimer = new QTimer(this);
    m_IntensityHoldTimer->setObjectName(QStringLiteral("TimerIntensityHold"));
    m_IntensityHoldTimer->setSingleShot(true);
    m_IntensityHoldTimer->setInterval(TMonitorTimers::Interval("TimerIntensityHold", kAnalgesiaHoldMs));
    connect(m_IntensityHoldTimer, &QTimer::timeout, this, [this] { m_IntensityHold = false; });
    Text("NoStartMonitor", "开始镇痛需要同时开始胎监!");
}

TEnergySettings TfrmMonitorForm::BedEnergy(bool warn) const {
    const int bed = m_BedDocument ? m_BedDocument->BedNo() : 0;
    if (bed < 0 || bed >= TClientConfig::kBedTableSize) return {};
    bool replaced = false;
    const TEnergySettings energy =
        CheckedEnergySettings(m_ClientConfig->BedEnergyTime[bed], m_ClientConfig->BedEnergyRaise[bed],
                              m_ClientConfig->BedEnergyLimit[bed], &replaced);
    if (replaced && warn)
        KV_LOG_WARN("TfrmMonitorForm::BedEnergy",
                    "bed %d: energy settings time %d, raise %d, limit %d out of range; 1, 1, 20 used", bed,
                    m_ClientConfig->BedEnergyTime[bed], m_ClientConfig->BedEnergyRaise[bed],
                    m_ClientConfig->BedEnergyLimit[bed]);
    return energy;
}

void TfrmMonitorForm::SendAnalgesiaState(int state) {
    m_AnalgesiaState = static_cast<std::uint8_t>(state);
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (buffer) SendAnalgesiaCommand(kAnalgesiaStateByte, buffer->buffer, 8);
}

void TfrmMonitorForm::SendRampCommand(std::uint8_t command, std::uint8_t* buffer, int n) {
    const int loop = AnalgesiaLoopOf(command);
    if (!m_BedDocument || !buffer || loop < 0) return;
    const std::uint8_t value = m_Ramp[loop].Value;
    if (AnalgesiaUnitFrame::Fill(buffer, n, command, &value)) SendUnitCommand(kRelayAnalgesia, buffer, n);
}

void TfrmMonitorForm::ArmAnalgesiaRamp() {
    TBedDocument* doc = m_BedDocument;
    if (!doc) return;
    const TEnergySettings energy = BedEnergy(true);
    QTimer* loopTimers[3] = {TimerLoopValueA, TimerLoopValueB, TimerLoopValueC};
    static const char* const kLoopNames[3] = {"TimerLoopValueA", "TimerLoopValueB", "TimerLoopValueC"};
    for (int i = 0; i < 3; ++i) {
        m_Ramp[i].Target = doc->AnalgesiaLoopValue(i);
        m_Ramp[i].Value = 0;
        loopTimers[i]->start(TMonitorTimers::Interval(kLoopNames[i], energy.Time * 1000));
    }
}

void TfrmMonitorForm::StartAnalgesiaOutput() {
    TMonitorBusy busy(ImageStart);
    TBedDocument* doc = m_BedDocument;
    if (!doc) return;
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
        if (buffer) SendAnalgesiaCommand(kAnalgesiaStart, buffer->buffer, 8);
    }
    // A fresh start climbs from nothing; a paused output resumes toward its presets.
    if (doc->AnalgesiaState() == 0)
        for (int i = 0; i < 3; ++i) doc->SetAnalgesiaLoopValue(i, 0);
    ArmAnalgesiaRamp();
    SendDocumentCommand(TBedCommand::AnalgesiaStart);
}

void TfrmMonitorForm::PauseAnalgesia() {
    TMonitorBusy busy(ImageStart);
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 10);
        if (buffer) SendAnalgesiaCommand(kAnalgesiaPause, buffer->buffer, 10);
    }
    SendDocumentCommand(TBedCommand::AnalgesiaPause);
    StopAnalgesiaLoopTimers();
}

void TfrmMonitorForm::StartAnalgesiaLoopTimers() {
    if (m_SecondScreen) return;
    if (m_AnalgesiaStartedHere) {
        // The echo of this window's own start: its ramp runs already.
        m_AnalgesiaStartedHere = false;
        return;
    }
    TBedDocument* doc = m_BedDocument;
    if (!doc) return;
    if (!doc->AnalgesiaLoopValid())
        for (int i = 0; i < 3; ++i) doc->SetAnalgesiaLoopValue(i, 0);
    ArmAnalgesiaRamp();
}

void TfrmMonitorForm::StopAnalgesiaLoopTimers() {
    for (QTimer* timer : {TimerLoopValueA, TimerLoopValueB, TimerLoopValueC}) timer->stop();
}

void TfrmMonitorForm::TimerLoopValueTimer(int loop) {
    if (loop < 0 || loop > 2) return;
    QTimer* loopTimers[3] = {TimerLoopValueA, TimerLoopValueB, TimerLoopValueC};
    // The live bed went (stopped, released, unbound): its ramp ends with it.
    if (!m_BedDocument) {
        loopTimers[loop]->stop();
        return;
    }
    const TEnergySettings energy = BedEnergy();
    TAnalgesiaRamp& ramp = m_Ramp[loop];
    ramp.Aim(energy);
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
        if (buffer) SendRampCommand(kAnalgesiaChannelCommand[loop], buffer->buffer, 8);
    }
    if (ramp.Done()) loopTimers[loop]->stop();
    ramp.Advance(energy);
}

void TfrmMonitorForm::ImageStartClick() {
    PressButton(ImageStart);
    TBedDocument* doc = m_BedDocument;
    if (doc && doc->IsRecording()) {
        TClientDataSet* document = doc->CdsDocument();
        TField* pid = document && document->Active() && !document->IsEmpty()
                          ? document->FindField(QStringLiteral("p_id"))
                          : nullptr;
        if (!pid) return;
        if (pid->AsString() == QStringLiteral("1000")) {
            StartFilingAnalgesia();
        } else if (doc->AnalgesiaState() == 1) {
            PauseAnalgesia();
        } else {
            m_AnalgesiaStartedHere = true;
            StartAnalgesiaOutput();
        }
        return;
    }
    QPointer<TfrmMonitorForm> self(this);
    if (Ask(Text("NoStartMonitor", "开始镇痛需要同时开始胎监!"), QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    if (!self) return;
    actMonitorStartExecute();
    if (!self) return;
    auto started = [this] {
        return m_BedDocument && m_BedDocument->IsRecording() && m_BedDocument->DocWritePos() >= 1;
    };
    // Monitoring that did not start in time (5 s): given up without a word.
    AwaitServer(
        {}, kMonitorStartWaitMs, kMonitorStartCheckMs,
        [this, started] { return !m_BedDocument || started(); },
        [this, started](bool) {
            if (started()) StartFilingAnalgesia();
        });
}

void TfrmMonitorForm::StartFilingAnalgesia() {
    TBedDocument* doc = m_BedDocument;
    if (!doc) return;
    doc->SetAnalgesiaStartWanted(true);
    OpenDocumentPage(ImageEditDoc, 10, false);
    TimerCheckSave->start();
}

void TfrmMonitorForm::TimerCheckSaveTimer() {
    TBedDocument* doc = m_BedDocument;
    if (!doc) {
        TimerCheckSave->stop();
        return;
    }
    if (!doc->AnalgesiaFiled()) return;
    doc->SetAnalgesiaFiled(false);
    TimerCheckSave->stop();
    // m_AnalgesiaStartedHere stays clear: the echo of the start arms the ramp.
    StartAnalgesiaOutput();
}

void TfrmMonitorForm::IntensityButtonClick(int channel, bool up) {
    try {
        TBedDocument* doc = m_BedDocument;
        if (!doc || channel < 0 || channel > 2) return;
        if (doc->AnalgesiaState() != 1) {
            ShowInfo(Text("PleaseStartAnalgesia", "请先开启镇痛."));
            return;
        }
        // The unit's reports wait until the clicks have ended.
        m_IntensityHold = true;
        m_IntensityHoldTimer->stop();
        std::uint8_t* values[3] = {&m_IntensityC, &m_IntensityA, &m_IntensityB};
        QLabel* labels[3] = {LabelChannelC, LabelChannelA, LabelChannelB};
        QTimer* timers[3] = {TimerC, TimerA, TimerB};
        std::uint8_t& value = *values[channel];
        if (up && value < 100) ++value;
        if (!up && value > 0) --value;
        labels[channel]->setText(QString::number(value));
        labels[channel]->adjustSize();
        timers[channel]->start();
        TimerCheckEnergy->start();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::IntensityButtonClick", "window %d, bed %d: intensity not changed: %s",
                    m_MonitorNo, m_BedDocument ? m_BedDocument->BedNo() : -1, e.what());
    }
}

void TfrmMonitorForm::TimerChannelTimer(int channel) {
    QTimer* timers[3] = {TimerC, TimerA, TimerB};
    if (channel < 0 || channel > 2) return;
    timers[channel]->stop();
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (buffer) SendAnalgesiaCommand(kAnalgesiaChannelCommand[channel], buffer->buffer, 8);
}

void TfrmMonitorForm::TimerCheckEnergyTimer() {
    TimerCheckEnergy->stop();
    if (m_BedDocument && m_BedDocument->IsRecording())
        m_IntensityHoldTimer->start();
    else
        m_IntensityHold = false;
}
