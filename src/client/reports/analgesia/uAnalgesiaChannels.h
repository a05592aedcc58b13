#pragma once
// What the screen chart and the page boxes of the labour-analgesia record
// read of a record: its three channels (hand, lumbar upper, lumbar lower:
// one byte a point, 0 to 100 drawn, anything else a gap), its start time and
// the clock labels of the time axis.
#include <QString>

#include "uDateTime.h"
#include "uSampleChannels.h"

class TBedDocument;

class TAnalgesiaChannels {
public:
    explicit TAnalgesiaChannels(const TBedDocument& document);
    // Point i of channel 0..2; 255 outside the channel.
    int Value(int channel, int i) const {
        return i >= 0 && i < kDocMaxPoints ? m_Views[channel][i] : 255;
    }
    // A point outside the channel counts as not 0.
    bool NonZero(int channel, int i) const { return Value(channel, i) != 0; }

private:
    TByteChannelView m_Views[3];
};

// The record's start: the document row's happen_time, else the bed
// document's own start time.
TDateTime AnalgesiaStartTime(const TBedDocument& document);
// start plus the minutes as "h:nn" (hour without leading zero).
QString ClockText(TDateTime start, double minutes);
