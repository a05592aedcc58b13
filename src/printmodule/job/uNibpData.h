#pragma once

// The blood-pressure hand-over: the results the host gives the module (or
// raw measures it converts first), kept in the module's table for the
// list dialog and its pages, and the texts of one result.

#include <QString>

#include "uDateTime.h"
#include "uPrintModuleApi.h"

inline constexpr int kNibpMaxResults = 1000;

struct TNibpState {
    // Set by the first hand-over; from then on CTG jobs leave the state alone.
    bool dataGiven = false;
    TNIBPDataHeader header{};  // count, mode, reserved, dialog and logo flags as repaired
    TNIBPResult results[kNibpMaxResults]{};
    int Count() const { return header.count; }
};
TNibpState& NibpState();

// The hand-over (the caller's arrays are read or written during the call
// only). Returns whether the host asked for the list dialog. A null
// header clears the state; a call whose arrays do not fit its mode leaves
// no results (count 0), so the list never shows an earlier job's table.
bool TakeNIBPData(const TPrintPatientInfo* patient, const TNIBPDataHeader* header, TNIBPResult* results,
                  const TNIBPMeasure* measures);
// What a CTG job does to the hand-over: cleared until the host has used it.
void ClearNibpUnlessGiven();

// Results from raw measures: the values copied, the sample index from the
// measure's time of day against the start's (75 a minute, +1; a time
// before the start's counts from the next day). An unreadable time gives 0.
void ConvertNibpMeasures(int count, TNIBPResult* results, const TNIBPMeasure* measures, TDateTime start);

// "H:mm:ss" of start + sample x 0.8 s.
QString NibpTimeText(TDateTime start, int sample);
// The pressure in mmHg as an integer, or in kPa as (mmHg x 4) / 3 tenths, "0.0".
QString NibpPressureText(int mmHg, bool kPa);
// Tenths as "0.0".
QString TenthsText(int tenths);
