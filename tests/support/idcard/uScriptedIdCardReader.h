/*
 * Stands in for the card reader behind IIdCardReader, so that a test can check which calls the
 * code makes, in what order and with which arguments. A test sets the results and the record
 * first, runs the code and then compares Calls. Every override passes its text and result through
 * Call. No state is kept between calls: a read works without an opened port.
 */
#pragma once
// A scripted identity-card reader: every call is recorded with its
// arguments ("Syn_OpenPort(3)"), and answers with the scripted results; a
// reading fills the card record with the scripted identity number (8-bit
// text at byte 148) or the scripted record.
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>

#include "uIdCardReader.h"

namespace kvtest {

class TScriptedIdCardReader : public IIdCardReader {
public:
    // Returned by Syn_FindUSBReader; the port numbers given to other calls are recorded but not
    // compared with it.
    int Port = 3;
    int OpenResult = 0;
    int MaxRFByteResult = 0;
    int ReadResult = 1;
    TIdCardRecord Record{};
    QStringList Calls;

    // Puts an 8-bit identity number at its place in the record.
    void SetIdNumber(const std::string& ansi) {
        // Clearing first keeps the tail of a longer earlier number from showing after a shorter
        // one. It also wipes any other scripted fields, so set those afterwards.
        Record.fill(0);
        std::memcpy(Record.data() + kIdCardNumberOffset, ansi.data(),
                    std::min(ansi.size(), Record.size() - kIdCardNumberOffset));
    }

    int Syn_FindUSBReader() override { return Call(QStringLiteral("Syn_FindUSBReader()"), Port); }
    int Syn_SetPhotoPath(int option, const char* path) override {
        // Tells a zeroed buffer from a filled one. The scan stops at the first non-zero byte, so
        // an empty path must come with all 260 bytes readable; null is recorded as "text".
        const bool empty = path && std::all_of(path, path + 260, [](char c) { return c == 0; });
        return Call(QStringLiteral("Syn_SetPhotoPath(%1,%2)").arg(option).arg(empty ? "empty" : "text"), 0);
    }
    int Syn_SetPhotoType(int t) override { return Call(QStringLiteral("Syn_SetPhotoType(%1)").arg(t), 0); }
    int Syn_SetPhotoName(int t) override { return Call(QStringLiteral("Syn_SetPhotoName(%1)").arg(t), 0); }
    int Syn_SetSexType(int t) override { return Call(QStringLiteral("Syn_SetSexType(%1)").arg(t), 0); }
    int Syn_SetNationType(int t) override { return Call(QStringLiteral("Syn_SetNationType(%1)").arg(t), 0); }
    int Syn_SetBornType(int t) override { return Call(QStringLiteral("Syn_SetBornType(%1)").arg(t), 0); }
    int Syn_SetUserLifeBType(int t) override { return Call(QStringLiteral("Syn_SetUserLifeBType(%1)").arg(t), 0); }
    int Syn_SetUserLifeEType(int t, int o) override {
        return Call(QStringLiteral("Syn_SetUserLifeEType(%1,%2)").arg(t).arg(o), 0);
    }
    int Syn_OpenPort(int port) override { return Call(QStringLiteral("Syn_OpenPort(%1)").arg(port), OpenResult); }
    int Syn_SetMaxRFByte(int port, std::uint8_t bytes, int ifOpen) override {
        return Call(QStringLiteral("Syn_SetMaxRFByte(%1,%2,%3)").arg(port).arg(bytes).arg(ifOpen), MaxRFByteResult);
    }
    // The answer buffer is not written; the record shows whether one was passed.
    int Syn_StartFindIDCard(int port, std::uint8_t* answer, int ifOpen) override {
        return Call(QStringLiteral("Syn_StartFindIDCard(%1,%2,%3)").arg(port).arg(answer ? "buf" : "null").arg(ifOpen), 0);
    }
    int Syn_SelectIDCard(int port, std::uint8_t* answer, int ifOpen) override {
        return Call(QStringLiteral("Syn_SelectIDCard(%1,%2,%3)").arg(port).arg(answer ? "buf" : "null").arg(ifOpen), 0);
    }
    int Syn_ReadFPMsg(int port, int ifOpen, TIdCardRecord* record, char* message) override {
        // Looks at the caller's 256-byte message buffer as it was passed in, to show whether it
        // was cleared beforehand. Nothing is written to it.
        const bool clean = message && std::all_of(message, message + 256, [](char c) { return c == 0; });
        // Results 0 and 1 both deliver the record; with another value, such as -1, the caller's
        // record stays untouched.
        if (record && (ReadResult == 0 || ReadResult == 1)) *record = Record;
        return Call(QStringLiteral("Syn_ReadFPMsg(%1,%2,%3,%4)")
                        .arg(port)
                        .arg(ifOpen)
                        .arg(record ? "record" : "null")
                        .arg(clean ? "empty" : "text"),
                    ReadResult);
    }
    int Syn_ClosePort(int port) override { return Call(QStringLiteral("Syn_ClosePort(%1)").arg(port), 0); }

private:
    // Records the call whatever its result, so failed ones are listed too. The texts have no
    // blanks after commas, as in "Syn_SetUserLifeEType(2,1)", and tests must match that.
    int Call(const QString& call, int result) {
        Calls << call;
        return result;
    }
};

}  // namespace kvtest
