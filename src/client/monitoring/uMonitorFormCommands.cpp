// The monitoring window's commands to the server and the bedside unit: start
// and stop of monitoring with its questions, the bed commands, the relay to
// the unit (TOCO zero, alarm sound, alarm pause) and the analgesia unit frames.
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <exception>

#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"
#include "uMonitorRecordRules.h"
#include "uSocketClient.h"

using namespace MonitorMessages;

// Turns button clicks and stop requests into messages for one bed. Bed commands, unit relays and
// analgesia frames each have a sender that needs a live record, and they all end in
// SendMessageNode, which reports a failed send as false instead of throwing. Questions go through
// Ask, whose modal loop can outlive the window or its record, so the start and stop path checks
// both again after each answer. Sending does not change the recording state shown; that follows
// the server's echo.
QMessageBox::StandardButton TfrmMonitorForm::Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton,
                                                 QMessageBox::Icon icon) {
    return ShowMessageBox(this, Text("Prompt", "提示"), text, icon, buttons, defaultButton);
}

// False means that no node could be had, there is no socket client, or the send failed or threw.
// The text in what serves only the log.
bool TfrmMonitorForm::SendMessageNode(const TMemNodeHandle& node, const char* what) {
    if (!node || !m_SocketClient) return false;
    try {
        return m_SocketClient->Send(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmMonitorForm", "%s not sent: %s", what, e.what());
        return false;
    }
}

void TfrmMonitorForm::SendDocumentCommand(TBedCommand command) {
    // The record is checked here because its bed number is read while the message is built, before
    // SendMessageNode can make its own checks.
    if (!m_SocketClient || !m_Record.Live()) return;
    SendMessageNode(DocumentCommand(GetGlobalMemPool(), m_Record.Live()->BedNo(), command), "bed command");
}

void TfrmMonitorForm::SendUnitCommand(std::uint8_t kind, const std::uint8_t* payload, int length) {
    if (!m_SocketClient || !m_Record.Live()) return;
    SendMessageNode(UnitRelay(GetGlobalMemPool(), m_Record.Live()->BedNo(), kind, payload, length),
                    "unit command");
}

// Builds the frame in the caller's buffer, which must hold n bytes, from the panel's current
// intensities and state and the record's two state parameters. The panel must therefore be up to
// date before the call. A frame that Fill refuses is not sent.
void TfrmMonitorForm::SendAnalgesiaCommand(std::uint8_t command, std::uint8_t* buffer, int n) {
    if (!m_Record.Live() || !buffer) return;
    TAnalgesiaValues values;
    values.IntensityA = Analgesia->m_IntensityA;
    values.IntensityB = Analgesia->m_IntensityB;
    values.IntensityC = Analgesia->m_IntensityC;
    values.State = Analgesia->m_AnalgesiaState;
    values.StateParam[0] = m_Record.Live()->AnalgesiaStateParam(0);
    values.StateParam[1] = m_Record.Live()->AnalgesiaStateParam(1);
    if (!AnalgesiaUnitFrame::Fill(buffer, n, command, values)) return;
    SendUnitCommand(kRelayAnalgesia, buffer, n);
}

void TfrmMonitorForm::StopAnalgesiaOutput() {
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (!buffer) return;
    // Zeroed before the loop because SendAnalgesiaCommand reads the intensities from the panel;
    // set later, the frames would still carry the old values.
    Analgesia->m_IntensityC = 0;
    Analgesia->m_IntensityA = 0;
    Analgesia->m_IntensityB = 0;
    // One 8-byte buffer serves all four frames, refilled for each. The three intensities go out
    // first and the stop last.
    for (std::uint8_t command :
         {kAnalgesiaIntensityC, kAnalgesiaIntensityA, kAnalgesiaIntensityB, kAnalgesiaStop})
        SendAnalgesiaCommand(command, buffer->buffer, 8);
    // Gives up the node before the end command takes its own from the pool.
    buffer.Reset();
    SendDocumentCommand(TBedCommand::AnalgesiaEnd);
}

// Sends only the stop frame and the end command; unlike StopAnalgesiaOutput it leaves the panel's
// intensities as they are. The end command goes out even when no buffer could be had.
void TfrmMonitorForm::ImageStopClick() {
    TMonitorToolbar::PressButton(Toolbar->ImageStop);
    if (!CheckBedStarted()) return;
    TMonitorBusy busy(Toolbar->ImageStop);
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 8);
    if (buffer) SendAnalgesiaCommand(kAnalgesiaStop, buffer->buffer, 8);
    buffer.Reset();
    SendDocumentCommand(TBedCommand::AnalgesiaEnd);
    // A running ramp would go on raising the output just stopped.
    StopAnalgesiaLoopTimers();
}

void TfrmMonitorForm::Image4Click() {
    TMonitorToolbar::PressButton(Toolbar->Image4);
    // Clears a wish to close left by StopMonitor or FormCloseQuery, so that a stop from this
    // button leaves the window open.
    m_CloseAfterStop = false;
    if (Toolbar->actMonitorStart->isEnabled())
        actMonitorStartExecute();
    else
        Toolbar->Image4->setEnabled(false);
}

// One action for both directions: an idle bed gets the start command without questions, a
// recording bed gets the stop after up to three. Nothing happens while the unit is not connected.
void TfrmMonitorForm::actMonitorStartExecute() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !ViewState(doc).UnitConnected()) return;
    QPointer<TfrmMonitorForm> self(this);
    // A question runs a modal loop: the bed may be let go meanwhile.
    auto stillBound = [&] { return self && m_Record.Live() == doc; };
    TBedCommand command = TBedCommand::Start;
    if (doc->IsRecording()) {
        command = TBedCommand::Stop;
        // Only the high half of the device type is compared: 0x43 gives 0x40 and matches, 0x53
        // gives 0x50 and does not.
        if ((doc->DeviceType() & 0xF0) == 0x40 && doc->AnalgesiaState() != 0) {
            if (Ask(Text("NoStopAnalgesia", "镇痛正在使用中,停止胎监需要同时停止镇痛!"),
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
                return;
            if (!stillBound()) return;
            ImageStopClick();
            if (!stillBound()) return;
        }
        TClientDataSet* document = doc->CdsDocument();
        // A missing, closed or empty data set all count as no patient document.
        if (!document || !document->Active() || document->IsEmpty()) {
            const auto filing =
                Ask(Text("NoCreateDeleteSave", "您还没有建立档案，系统将删除当前数据，是否建档保存？"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (!stillBound()) return;
            if (filing == QMessageBox::Yes) {
                // Yes gives up this stop and goes to Image2Click; the recording runs on and has to
                // be stopped by a new click. No leads to a second question, since the data will be
                // deleted.
                Image2Click();
                return;
            }
            if (Ask(Text("StopDelete", "停止监护并删除当前数据"), QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) != QMessageBox::Yes)
                return;
            if (!stillBound()) return;
        }
    }
    // The window changes with the server's echo, not here.
    SendDocumentCommand(command);
}

void TfrmMonitorForm::Image15Click() {
    TMonitorToolbar::PressButton(Toolbar->Image15);
    if (!CheckBedStarted()) return;
    // The device type decides how the zero is asked for: a two-byte control payload, an item built
    // in a three-byte node, or nothing at all.
    switch (TocoZeroWayFor(m_Record.Live()->DeviceType())) {
        case TTocoZeroWay::UnitControl: {
            TMonitorBusy busy(Toolbar->Image15);
            const std::uint8_t payload[2] = {0x01, 0x00};
            SendUnitCommand(kRelayUnitControl, payload, 2);
            break;
        }
        case TTocoZeroWay::UnitItem: {
            TMonitorBusy busy(Toolbar->Image15);
            TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 3);
            if (buffer) SendUnitItem(kItemTocoZero, buffer->buffer, 3);
            break;
        }
        case TTocoZeroWay::None:
            break;
    }
}

void TfrmMonitorForm::Image18Click() {
    if (!CheckBedStarted() || !m_Record.Live()) return;
    TMonitorBusy busy(Toolbar->Image18);
    const std::uint8_t state = m_Record.Live()->DeviceStatus1();
    // In this state only the hint about the unit's volume is shown, and no command is sent.
    if (state == 2) {
        ShowInfo(Text("MachineVoiceZero", "子机音量为0，请先设置子机音量."));
        return;
    }
    const std::vector<std::uint8_t> payload = AlarmSoundPayload(state);
    // An empty payload means that there is nothing to send for this state.
    if (!payload.empty())
        SendUnitCommand(kRelayUnitControl, payload.data(), static_cast<int>(payload.size()));
}

void TfrmMonitorForm::Image19Click() {
    TMonitorToolbar::PressButton(Toolbar->Image19);
    if (!CheckBedStarted() || !m_Record.Live()) return;
    TBedDocument* doc = m_Record.Live();
    // -1 marks that no pause has gone out from here yet, so the first click sends at once.
    // SendAlarmPause then replaces it, and later clicks take the waiting path below.
    if (m_LastAlarmState == -1) {
        m_LastAlarmState = doc->DeviceStatus1();
        SendAlarmPause(doc);
        return;
    }
    // The unit's last answer may still change the state: wait for it a little
    // (3.2 s), then send whatever the state is.
    AwaitServer(
        {}, kAlarmStateWaitMs, kAlarmStateCheckMs,
        [this, doc] { return m_Record.Live() != doc || m_LastAlarmState != doc->DeviceStatus1(); },
        [this, doc](bool) {
            // The flag is ignored, so a timeout sends just as a changed state does. The pointer is
            // compared before use because the bed may have been released during the wait.
            if (m_Record.Live() == doc) SendAlarmPause(doc);
        });
}

void TfrmMonitorForm::SendAlarmPause(TBedDocument* doc) {
    TMonitorBusy busy(Toolbar->Image19);
    const std::vector<std::uint8_t> payload = AlarmPausePayload(doc->DeviceStatus1(), doc->DeviceStatus2());
    if (!payload.empty())
        SendUnitCommand(kRelayUnitControl, payload.data(), static_cast<int>(payload.size()));
    // Kept even when the payload was empty; the next click compares DeviceStatus1 with this value
    // to decide whether to wait.
    m_LastAlarmState = doc->DeviceStatus2();
}
