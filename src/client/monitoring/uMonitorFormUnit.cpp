// What the bedside unit reports to the monitoring window (fetal heart sound
// volume, TOCO zero done) and the unit items the window sends back (bed
// number query, sound volume, TOCO zero), with the TOCO-zero event.
#include <QSlider>
#include <QTimer>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uCommon.h"
#include "uClientConfig.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorForm.h"
#include "uMonitorMessages.h"
#include "uMonitorRecordRules.h"
#include "uUnitStatus.h"

using namespace MonitorMessages;

void TfrmMonitorForm::ReceiveUnitStatus(const MemNode* message, int from) {
    if (!message) return;
    const TUnitStatus status = TUnitStatusReader::Read(message->buffer, message->use_size, from);
    for (const TUnitStatusItem& item : status.Items) ApplyUnitItem(message, item);
}

void TfrmMonitorForm::ApplyUnitItem(const MemNode* message, const TUnitStatusItem& item) {
    const TUnitItemEffect effect = TUnitStatusReader::Effect(message->buffer, message->use_size, item);
    switch (effect.Kind) {
        case TUnitItemEffect::SettingsVolume:
            // Not marked as the unit's: the value goes back to the unit 300 ms later.
            TrackBarFhrVolume->setValue(effect.Volume);
            break;
        case TUnitItemEffect::UnitVolume:
            m_VolumeFromUnit = true;
            if (TrackBarFhrVolume->value() == effect.Volume)
                TrackBarFhrVolumeChange();  // no change signal: the mark must not stay for the next move
            else
                TrackBarFhrVolume->setValue(effect.Volume);
            break;
        case TUnitItemEffect::TocoZeroDone:
            AddTocoZeroEvent();
            break;
        case TUnitItemEffect::None:
            break;
    }
}

void TfrmMonitorForm::SendUnitItem(std::uint8_t kind, std::uint8_t* buffer, int length) {
    if (!buffer || length < 3 || !m_Record.Live()) return;
    buffer[0] = kind;
    switch (kind) {
        case kItemBedNumber:
            buffer[1] = 1;
            buffer[2] = m_Record.Live()->BedNo();
            break;
        case kItemSoundVolume:
            buffer[1] = 1;
            buffer[2] = static_cast<std::uint8_t>(TrackBarFhrVolume->value());
            break;
        default:
            buffer[1] = 0;
            buffer[2] = 0;
            break;
    }
    SendUnitCommand(kRelayUnitItem, buffer, length);
}

void TfrmMonitorForm::QueryUnitBed() {
    if (m_SecondScreen) return;
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 3);
    if (buffer) SendUnitItem(kItemBedNumber, buffer->buffer, 3);
}

void TfrmMonitorForm::TrackBarFhrVolumeChange() {
    if (m_VolumeFromUnit) {
        PanelVoice->SetCaption(QString::number(TrackBarFhrVolume->value()));
        m_VolumeFromUnit = false;
        return;
    }
    // Only the last of several quick moves goes to the unit.
    TimerFhrVolume->start();
}

void TfrmMonitorForm::TimerFhrVolumeTimer() {
    TimerFhrVolume->stop();
    PanelVoice->SetCaption(QString::number(TrackBarFhrVolume->value()));
    TMemNodeHandle buffer = TakeMemNode(GetGlobalMemPool(), 3);
    try {
        if (buffer) SendUnitItem(kItemSoundVolume, buffer->buffer, 3);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmMonitorForm::TimerFhrVolumeTimer", "%s", e.what());
    }
}

void TfrmMonitorForm::AddTocoZeroEvent() {
    if (!m_Record.Live()) return;
    TTocoZeroTexts texts;
    texts.EventName = Text("TOCO Zero", "宫缩调零");
    texts.Hour = Text("Hour", "时");
    texts.Minute = Text("Minute", "分");
    texts.Second = Text("Second", "秒");
    if (!AddTocoZeroEventRow(*m_Record.Live(), texts)) return;
    SaveDataset(m_Record.Live(), kTableDocumentEvent, m_Record.Live()->CdsDocumentEvent());
    if (m_ClientConfig) m_ClientConfig->ChartSettingsChanged = true;
}
