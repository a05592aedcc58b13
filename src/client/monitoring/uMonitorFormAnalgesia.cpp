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
#include "uBedViewState.h"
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
// Default length of the last stage of the hold: it runs from the moment TimerCheckEnergy fires
// during a recording, not from the click itself.
constexpr int kAnalgesiaHoldMs = 3000;

// Reverse lookup of the channel table: the C command gives 0, A gives 1, B gives 2. Any other
// command gives -1, which SendRampCommand refuses before it indexes m_Ramp.
int AnalgesiaLoopOf(std::uint8_t command) {
    for (int i = 0; i < 3; ++i)
        if (kAnalgesiaChannelCommand[i] == command) return i;
    return -1;
}

}  // namespace

// Gives buttons, hints and timers one shared index: 0 is channel C, 1 is A, 2 is B. The handlers
// pass only this index on, so a change of order in one array here has to be made in the others, in
// kAnalgesiaChannelCommand and in the arrays of the click and timer methods.
void TfrmMonitorForm::ConnectAnalgesia() {
    static const char* const kUp[3] = {"SBUpC", "SBUpA", "SBUpB"};
    static const char* const kDown[3] = {"SBDownC", "SBDownA", "SBDownB"};
    static const char* const kHints[3] = {"桡神经虎口部（合谷穴）与腕部正中神经（内关穴）",
                                          "脊柱中心线，T10~L1区域", "脊柱中心线，L5~S4区域"};
    TKVImagePanel* rows[3] = {Analgesia->PanelC, Analgesia->PanelA, Analgesia->PanelB};
    for (int i = 0; i < 3; ++i) {
        Analgesia->SBUp[i] = Analgesia->ImageUp[i];
        Analgesia->SBDown[i] = Analgesia->ImageDown[i];
        Analgesia->SBUp[i]->setObjectName(QString::fromLatin1(kUp[i]));
        Analgesia->SBDown[i]->setObjectName(QString::fromLatin1(kDown[i]));
        rows[i]->setToolTip(QString::fromUtf8(kHints[i]));
        TMonitorMouse::THandlers up;
        // The index is captured by value, so each button keeps its own channel after the loop has
        // ended.
        up.Click = [this, i] { IntensityButtonClick(i, true); };
        m_Mouse->Watch(Analgesia->SBUp[i], std::move(up));
        TMonitorMouse::THandlers down;
        down.Click = [this, i] { IntensityButtonClick(i, false); };
        m_Mouse->Watch(Analgesia->SBDown[i], std::move(down));
    }
    TMonitorMouse::THandlers start;
    start.Click = [this] { ImageStartClick(); };
    m_Mouse->Watch(Toolbar->ImageStart, std::move(start));

    QTimer* channelTimers[3] = {Analgesia->TimerC, Analgesia->TimerA, Analgesia->TimerB};
    // These letters follow the index, not the channel: TimerLoopValueA belongs to index 0 and so
    // ramps channel C, while the click timer of the same index is TimerC.
    QTimer* loopTimers[3] = {Analgesia->TimerLoopValueA, Analgesia->TimerLoopValueB,
                             Analgesia->TimerLoopValueC};
    for (int i = 0; i < 3; ++i) {
        // Only the click timers get their interval here. The loop timers get theirs in
        // ArmAnalgesiaRamp, because it depends on the energy time of the bed bound at that moment.
        channelTimers[i]->setInterval(TMonitorTimers::Interval(
            channelTimers[i]->objectName().toLatin1().constData(), channelTimers[i]->interval()));
        connect(channelTimers[i], &QTimer::timeout, this, [this, i] { TimerChannelTimer(i); });
        connect(loopTimers[i], &QTimer::timeout, this, [this, i] { TimerLoopValueTimer(i); });
    }
    Analgesia->TimerCheckEnergy->setInterval(
        TMonitorTimers::Interval("TimerCheckEnergy", Analgesia->TimerCheckEnergy->interval()));
    connect(Analgesia->TimerCheckEnergy, &QTimer::timeout, this, &TfrmMonitorForm::TimerCheckEnergyTimer);
    Analgesia->TimerCheckSave->setInterval(
        TMonitorTimers::Interval("TimerCheckSave", Analgesia->TimerCheckSave->interval()));
    connect(Analgesia->TimerCheckSave, &QTimer::timeout, this, &TfrmMonitorForm::TimerCheckSaveTimer);
    // Created as a child of the form, so the findChildren loop in FormClose stops it with the
    // other child timers. It is single shot: one expiry ends the hold.
    Analgesia->m_IntensityHoldTimer = new QTimer(this);
    Analgesia->m_IntensityHoldTimer->setObjectName(QStringLiteral("TimerIntensityHold"));
    Analgesia->m_IntensityHoldTimer->setSingleShot(true);
    Analgesia->m_IntensityHoldTimer->setInterval(
        TMonitorTimers::Interval("TimerIntensityHold", kAnalgesiaHoldMs));
    connect(Analgesia->m_IntensityHoldTimer, &QTimer::timeout, this,
            [this] { Analgesia->m_IntensityHold = false; });
    // Puts the text into the m_Texts cache ahead of ImageStartClick, which asks for it by the same
    // key. RegisterTexts does not list this one.
    Text("NoStartMonitor", "开始镇痛需要同时开始胎监!");
}

// Reads the three per-bed settings from the client configuration on each call, so a changed
// setting reaches a running ramp at its next tick. Without a live bed, entry 0 is used.
// ArmAnalgesiaRamp asks for the warning, which gives one line for each arming.
TEnergySettings TfrmMonitorForm::BedEnergy(bool warn) const {
    const int bed = m_Record.Live() ? m_Record.Live()->BedNo() : 0;
    // The bed number indexes the configuration tables directly, so anything outside 0 to
    // kBedTableSize - 1 has to leave here with default settings.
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

// The panel's state changes even when the pool yields no buffer; only the command to the unit is
// skipped then. ShowMonitorStopped uses this with state 0.
void TfrmMonitorForm::SendAnalgesiaState(int state) {
    Analgesia->m_AnalgesiaState = static_cast<std::uint8_t>(state);
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (buffer) SendAnalgesiaCommand(kAnalgesiaStateByte, buffer->buffer, 8);
}

// Sends the current ramp value of the channel the command belongs to. Nothing goes out without a
// live bed, without a buffer, for a command that is no channel command, or when the frame cannot
// be filled.
void TfrmMonitorForm::SendRampCommand(std::uint8_t command, std::uint8_t* buffer, int n) {
    const int loop = AnalgesiaLoopOf(command);
    if (!m_Record.Live() || !buffer || loop < 0) return;
    const std::uint8_t value = Analgesia->m_Ramp[loop].Value;
    if (AnalgesiaUnitFrame::Fill(buffer, n, command, &value)) SendUnitCommand(kRelayAnalgesia, buffer, n);
}

// Starts the three ramps over: each target is copied from the document and each value goes back to
// 0. The first command follows one interval later, not at once. Calling this while a ramp runs
// restarts its climb, which is why StartAnalgesiaLoopTimers skips the echo of a start made here.
void TfrmMonitorForm::ArmAnalgesiaRamp() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    const TEnergySettings energy = BedEnergy(true);
    QTimer* loopTimers[3] = {Analgesia->TimerLoopValueA, Analgesia->TimerLoopValueB,
                             Analgesia->TimerLoopValueC};
    static const char* const kLoopNames[3] = {"TimerLoopValueA", "TimerLoopValueB", "TimerLoopValueC"};
    for (int i = 0; i < 3; ++i) {
        Analgesia->m_Ramp[i].Target = doc->AnalgesiaLoopValue(i);
        Analgesia->m_Ramp[i].Value = 0;
        // The energy time is in seconds and the timer wants milliseconds: a time of 2 asks for
        // 2000.
        loopTimers[i]->start(TMonitorTimers::Interval(kLoopNames[i], energy.Time * 1000));
    }
}

// Sends the start to the unit, arms the ramps and then reports the start as a document command.
// AnalgesiaState decides between fresh start and resume, so it is read before that last command
// goes out.
void TfrmMonitorForm::StartAnalgesiaOutput() {
    TMonitorBusy busy(Toolbar->ImageStart);
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
        if (buffer) SendAnalgesiaCommand(kAnalgesiaStart, buffer->buffer, 8);
    }
    // A fresh start climbs from nothing; a paused output resumes toward its presets.
    if (doc->AnalgesiaState() == 0)
        for (int i = 0; i < 3; ++i) doc->SetAnalgesiaLoopValue(i, 0);
    // Has to follow the zeroing above, because it copies the document's loop values into the ramp
    // targets.
    ArmAnalgesiaRamp();
    SendDocumentCommand(TBedCommand::AnalgesiaStart);
}

// Tells the unit, then the document, and ends the ramps. The presets in the document stay, so the
// next StartAnalgesiaOutput aims at them again, though ArmAnalgesiaRamp lets the values climb from
// 0.
void TfrmMonitorForm::PauseAnalgesia() {
    TMonitorBusy busy(Toolbar->ImageStart);
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 10);
        if (buffer) SendAnalgesiaCommand(kAnalgesiaPause, buffer->buffer, 10);
    }
    SendDocumentCommand(TBedCommand::AnalgesiaPause);
    StopAnalgesiaLoopTimers();
}

// Arms the ramps for a start reported from outside this method. A second-screen window arms none,
// so that its ramp does not send beside the one of the main window.
void TfrmMonitorForm::StartAnalgesiaLoopTimers() {
    if (m_SecondScreen) return;
    if (Analgesia->m_AnalgesiaStartedHere) {
        // The echo of this window's own start: its ramp runs already.
        Analgesia->m_AnalgesiaStartedHere = false;
        return;
    }
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    // Loop values that are not valid must not become targets, so they are set to 0 before the
    // ramps copy them.
    if (!doc->AnalgesiaLoopValid())
        for (int i = 0; i < 3; ++i) doc->SetAnalgesiaLoopValue(i, 0);
    ArmAnalgesiaRamp();
}

// Stops the ticks but leaves targets and values as they are; ArmAnalgesiaRamp sets both again
// before the timers run.
void TfrmMonitorForm::StopAnalgesiaLoopTimers() {
    for (QTimer* timer : {Analgesia->TimerLoopValueA, Analgesia->TimerLoopValueB, Analgesia->TimerLoopValueC})
        timer->stop();
}

// One step of one channel's ramp: aim, send, check for the end, advance. The send comes before
// Done, so the final value still reaches the unit before the timer stops.
void TfrmMonitorForm::TimerLoopValueTimer(int loop) {
    if (loop < 0 || loop > 2) return;
    QTimer* loopTimers[3] = {Analgesia->TimerLoopValueA, Analgesia->TimerLoopValueB,
                             Analgesia->TimerLoopValueC};
    // The live bed went (stopped, released, unbound): its ramp ends with it.
    if (!m_Record.Live()) {
        loopTimers[loop]->stop();
        return;
    }
    // Read again at each tick, so new settings take part in the running ramp. The tick interval
    // itself stays as ArmAnalgesiaRamp set it.
    const TEnergySettings energy = BedEnergy();
    TAnalgesiaRamp& ramp = Analgesia->m_Ramp[loop];
    ramp.Aim(energy);
    {
        TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
        if (buffer) SendRampCommand(kAnalgesiaChannelCommand[loop], buffer->buffer, 8);
    }
    if (ramp.Done()) loopTimers[loop]->stop();
    ramp.Advance(energy);
}

// One button for start, pause and resume. With a recording running, the document decides; without
// one, the user is asked first, monitoring is started, and analgesia follows once the recording
// has begun.
void TfrmMonitorForm::ImageStartClick() {
    TMonitorToolbar::PressButton(Toolbar->ImageStart);
    TBedDocument* doc = m_Record.Live();
    if (doc && doc->IsRecording()) {
        TClientDataSet* document = doc->CdsDocument();
        TField* pid = document && document->Active() && !document->IsEmpty()
                          ? document->FindField(QStringLiteral("p_id"))
                          : nullptr;
        if (!pid) return;
        // This is tested before the analgesia state, so such a document goes through the filing
        // page even when its state is already 1.
        if (pid->AsString() == QStringLiteral("1000")) {
            StartFilingAnalgesia();
        } else if (doc->AnalgesiaState() == 1) {
            PauseAnalgesia();
        } else {
            // Set before the start is sent, so that StartAnalgesiaLoopTimers recognises the echo
            // and does not throw the ramps back to 0.
            Analgesia->m_AnalgesiaStartedHere = true;
            StartAnalgesiaOutput();
        }
        return;
    }
    // The window can be destroyed while the question is open or while monitoring is being started.
    // The pointer turns null then, and no member may be touched after either step without asking
    // it.
    QPointer<TfrmMonitorForm> self(this);
    if (Ask(Text("NoStartMonitor", "开始镇痛需要同时开始胎监!"), QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    if (!self) return;
    actMonitorStartExecute();
    if (!self) return;
    // Judges the end of the wait as well as the wait itself: the wait also ends when the live bed
    // goes, and the result handler ignores its flag and asks this again. A lost bed and a timeout
    // therefore both end without a start.
    auto started = [this] {
        return m_Record.Live() && m_Record.Live()->IsRecording() && m_Record.Live()->DocWritePos() >= 1;
    };
    // Monitoring that did not start in time (5 s): given up without a word.
    AwaitServer(
        {}, kMonitorStartWaitMs, kMonitorStartCheckMs,
        [this, started] { return !m_Record.Live() || started(); },
        [this, started](bool) {
            if (started()) StartFilingAnalgesia();
        });
}

// Marks the start as wanted, opens the document page and leaves the rest to TimerCheckSave. The
// polling ends when the document is marked as filed or the live bed is gone; there is no time
// limit in it.
void TfrmMonitorForm::StartFilingAnalgesia() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    ViewState(doc).SetAnalgesiaStartWanted(true);
    OpenDocumentPage(Toolbar->ImageEditDoc, 10, false);
    Analgesia->TimerCheckSave->start();
}

void TfrmMonitorForm::TimerCheckSaveTimer() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) {
        Analgesia->TimerCheckSave->stop();
        return;
    }
    if (!ViewState(doc).AnalgesiaFiled()) return;
    // The mark is taken back and the timer stopped before the start, so one filing leads to one
    // start.
    ViewState(doc).SetAnalgesiaFiled(false);
    Analgesia->TimerCheckSave->stop();
    // Analgesia->m_AnalgesiaStartedHere stays clear: the echo of the start arms the ramp.
    StartAnalgesiaOutput();
}

// Changes the shown intensity at once but sends later: each click restarts the channel's timer, so
// a series of clicks ends in one command. Three clicks up from 10 show 11, 12 and 13, and
// TimerChannelTimer sends once after the last.
void TfrmMonitorForm::IntensityButtonClick(int channel, bool up) {
    try {
        TBedDocument* doc = m_Record.Live();
        if (!doc || channel < 0 || channel > 2) return;
        if (doc->AnalgesiaState() != 1) {
            ShowInfo(Text("PleaseStartAnalgesia", "请先开启镇痛."));
            return;
        }
        // The unit's reports wait until the clicks have ended.
        Analgesia->m_IntensityHold = true;
        // A hold timer left from an earlier series would otherwise run out between these clicks
        // and let the unit's reports in.
        Analgesia->m_IntensityHoldTimer->stop();
        std::uint8_t* values[3] = {&Analgesia->m_IntensityC, &Analgesia->m_IntensityA,
                                   &Analgesia->m_IntensityB};
        QLabel* labels[3] = {Analgesia->LabelChannelC, Analgesia->LabelChannelA, Analgesia->LabelChannelB};
        QTimer* timers[3] = {Analgesia->TimerC, Analgesia->TimerA, Analgesia->TimerB};
        std::uint8_t& value = *values[channel];
        // The value stays within 0 to 100. A click at either end changes nothing but still
        // restarts the timers, so the command is sent again.
        if (up && value < 100) ++value;
        if (!up && value > 0) --value;
        labels[channel]->setText(QString::number(value));
        labels[channel]->adjustSize();
        timers[channel]->start();
        Analgesia->TimerCheckEnergy->start();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::IntensityButtonClick", "window %d, bed %d: intensity not changed: %s",
                    m_MonitorNo, Document() ? Document()->BedNo() : -1, e.what());
    }
}

// Stopping the timer first makes it fire once for each series of clicks.
void TfrmMonitorForm::TimerChannelTimer(int channel) {
    QTimer* timers[3] = {Analgesia->TimerC, Analgesia->TimerA, Analgesia->TimerB};
    if (channel < 0 || channel > 2) return;
    timers[channel]->stop();
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (buffer) SendAnalgesiaCommand(kAnalgesiaChannelCommand[channel], buffer->buffer, 8);
}

// Runs once the clicks have paused. During a recording the hold lasts for one more run of the hold
// timer; otherwise there is nothing to wait for and it ends at once.
void TfrmMonitorForm::TimerCheckEnergyTimer() {
    Analgesia->TimerCheckEnergy->stop();
    if (m_Record.Live() && m_Record.Live()->IsRecording())
        Analgesia->m_IntensityHoldTimer->start();
    else
        Analgesia->m_IntensityHold = false;
}
