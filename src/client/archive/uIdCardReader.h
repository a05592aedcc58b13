#pragma once
// The USB reader of resident identity cards, as its maker's library offers
// it: the calls the editor makes, in the library's names, and the 547-byte
// record a reading fills. The program's reader is the absent one (no reader
// library on this system): it finds no reader.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// The card record the library fills; the identity number is a zero-ended
// 8-bit text (system code page) from byte 148.
using TIdCardRecord = std::array<std::uint8_t, 547>;
inline constexpr std::size_t kIdCardNumberOffset = 148;

// The identity number of a read record, up to its zero or the record's end, as UTF-8 text.
QString IdCardNumber(const TIdCardRecord& record);

class IIdCardReader {
public:
    virtual ~IIdCardReader() = default;
    // The port of the first USB reader; 0 when there is none.
    virtual int Syn_FindUSBReader() = 0;
    // The reading options; their results are not relied on.
    virtual int Syn_SetPhotoPath(int option, const char* path) = 0;
    virtual int Syn_SetPhotoType(int type) = 0;
    virtual int Syn_SetPhotoName(int type) = 0;
    virtual int Syn_SetSexType(int type) = 0;
    virtual int Syn_SetNationType(int type) = 0;
    virtual int Syn_SetBornType(int type) = 0;
    virtual int Syn_SetUserLifeBType(int type) = 0;
    virtual int Syn_SetUserLifeEType(int type, int option) = 0;
    // 0: done; anything else failed.
    virtual int Syn_OpenPort(int port) = 0;
    virtual int Syn_SetMaxRFByte(int port, std::uint8_t bytes, int ifOpen) = 0;
    virtual int Syn_StartFindIDCard(int port, std::uint8_t* answer, int ifOpen) = 0;
    virtual int Syn_SelectIDCard(int port, std::uint8_t* answer, int ifOpen) = 0;
    // 0 or 1: the card was read into record; anything else failed.
    virtual int Syn_ReadFPMsg(int port, int ifOpen, TIdCardRecord* record, char* message) = 0;
    virtual int Syn_ClosePort(int port) = 0;
};

// No reader library: no reader is ever found, every other call fails.
class TAbsentIdCardReader : public IIdCardReader {
public:
    int Syn_FindUSBReader() override { return 0; }
    int Syn_SetPhotoPath(int, const char*) override { return -1; }
    int Syn_SetPhotoType(int) override { return -1; }
    int Syn_SetPhotoName(int) override { return -1; }
    int Syn_SetSexType(int) override { return -1; }
    int Syn_SetNationType(int) override { return -1; }
    int Syn_SetBornType(int) override { return -1; }
    int Syn_SetUserLifeBType(int) override { return -1; }
    int Syn_SetUserLifeEType(int, int) override { return -1; }
    int Syn_OpenPort(int) override { return -1; }
    int Syn_SetMaxRFByte(int, std::uint8_t, int) override { return -1; }
    int Syn_StartFindIDCard(int, std::uint8_t*, int) override { return -1; }
    int Syn_SelectIDCard(int, std::uint8_t*, int) override { return -1; }
    int Syn_ReadFPMsg(int, int, TIdCardRecord*, char*) override { return -1; }
    int Syn_ClosePort(int) override { return -1; }
};

// The wave file of the reader-found beep (4000 Hz, 200 ms), written once a
// process; empty when it cannot be written.
QString IdCardBeepFile();
