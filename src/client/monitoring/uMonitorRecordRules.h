#pragma once
// Small rules the monitoring window's commands decide by: whether a record
// is filed, what a unit command sends for the unit's type and state, and the
// TOCO-zero event row a confirmed zeroing adds to the record.
#include <QString>
#include <cstdint>
#include <vector>

class TBedDocument;

// The patient dataset is open, holds a row and its p_id is not "1000" (the
// placeholder patient of a record without a patient document).
bool IsRecordFiled(TBedDocument* doc);

// The way a TOCO zero reaches a unit of the device type (high nibble).
enum class TTocoZeroWay { None, UnitControl, UnitItem };
TTocoZeroWay TocoZeroWayFor(std::uint8_t deviceType);

// The unit-control payload (relay kind 20) of the alarm-sound button for the
// unit's alarm-sound state; empty for a state without one. State 2 (volume
// 0) sends nothing: the user is told to set the volume first.
std::vector<std::uint8_t> AlarmSoundPayload(std::uint8_t soundState);
// The payload of the alarm-pause button; empty when the unit's volume is 0
// or for another pause state.
std::vector<std::uint8_t> AlarmPausePayload(std::uint8_t soundState, std::uint8_t pauseState);

struct TTocoZeroTexts {
    QString EventName = QStringLiteral("宫缩调零");
    QString Hour = QStringLiteral("时");
    QString Minute = QStringLiteral("分");
    QString Second = QStringLiteral("秒");
};
// "h时m分s秒" of a point position (75 points a minute).
QString TocoZeroLocalTime(int pos, const TTocoZeroTexts& texts);
// Appends the TOCO-zero event of the document's current point to its event
// dataset (change log merged first, so the save sends this row only). False
// when the event or document dataset is missing or closed, or the point
// already has an event of the record.
bool AddTocoZeroEventRow(TBedDocument& doc, const TTocoZeroTexts& texts);
