// The identity-card reading of the editor: finding the reader, reading the
// card on its port, and the identity number taken from the record.
#include "uIdCardReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "uAlarmPlayer.h"
#include "uCodePage.h"
#include "uDocumentInfo.h"
#include "uLog.h"
#include "uWaveFile.h"

// The number sits at a fixed offset in the record and may fill its room without a closing zero.
// strnlen therefore stops at the end of the record at the latest. The bytes are in the ANSI code
// page and are converted before use.
QString IdCardNumber(const TIdCardRecord& record) {
    const auto* begin = reinterpret_cast<const char*>(record.data()) + kIdCardNumberOffset;
    const std::size_t room = record.size() - kIdCardNumberOffset;
    const std::size_t length = strnlen(begin, room);
    return QString::fromStdString(CodePage::AnsiToUtf8(std::string_view(begin, length)));
}

// Writes the beep once per process and returns the same path afterwards. A failed write is not
// tried again and leaves the path empty. The process id in the name keeps two running clients from
// sharing a file.
QString IdCardBeepFile() {
    static std::once_flag once;
    static QString file;
    std::call_once(once, [] {
        constexpr int kRate = 16000, kHz = 4000, kMs = 200;
        // 16000 samples a second for 200 ms make 3200 samples. At 4000 Hz a wave takes four of
        // them: about 0, 12000, 0 and -12000.
        std::vector<std::int16_t> samples(kRate * kMs / 1000);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * kHz * double(n) / kRate));
        const QString path = QDir::temp().filePath(
            QStringLiteral("kv-idcard-beep-%1.wav").arg(QCoreApplication::applicationPid()));
        if (WriteWaveFile(path, samples, kRate))
            file = path;
        else
            KV_LOG_WARN("TFrmDocumentInfo", "the card reader's beep cannot be written to %s", qPrintable(path));
    });
    return file;
}

void TFrmDocumentInfo::SetIdCardReader(std::shared_ptr<IIdCardReader> reader) {
    // A null reader is replaced by the absent one, because the methods below use m_IdCardReader
    // without testing it.
    m_IdCardReader = reader ? std::move(reader) : std::make_shared<TAbsentIdCardReader>();
}

void TFrmDocumentInfo::IdCardBeep() {
    // The player is made at the first beep and kept. If the sound cannot be loaded it is dropped,
    // so the next call tries again, and the card is read without a beep.
    if (!m_IdCardBeep) {
        m_IdCardBeep = MakeAlarmPlayer();
        const QString file = IdCardBeepFile();
        if (file.isEmpty() || !m_IdCardBeep->Load(file)) {
            m_IdCardBeep.reset();
            return;
        }
    }
    m_IdCardBeep->Play();
}

int TFrmDocumentInfo::FindIdCardReader() {
    const int port = m_IdCardReader->Syn_FindUSBReader();
    if (port == 0) {
        KV_LOG_INFO("TFrmDocumentInfo", "no identity-card reader found");
        ShowInfo(GetText(QStringLiteral("NoFoundSynIDCardMachine"), QStringLiteral("没有找到读卡器")));
        return 0;
    }
    IdCardBeep();
    return port;
}

// Sets the output options, opens the port and reads one card. The port is closed on every way out,
// even after a failed opening.
bool TFrmDocumentInfo::ReadIdCard(int port, TIdCardRecord& record) {
    IIdCardReader& reader = *m_IdCardReader;
    char photoPath[260] = {};
    reader.Syn_SetPhotoPath(0, photoPath);
    reader.Syn_SetPhotoType(4);
    reader.Syn_SetPhotoName(2);
    reader.Syn_SetSexType(1);
    reader.Syn_SetNationType(1);
    reader.Syn_SetBornType(1);
    reader.Syn_SetUserLifeBType(1);
    reader.Syn_SetUserLifeEType(1, 1);
    if (reader.Syn_OpenPort(port) != 0) {
        KV_LOG_WARN("TFrmDocumentInfo", "identity-card reader port %d cannot be opened", port);
        ShowInfo(GetText(QStringLiteral("OpenPortError"), QStringLiteral("打开端口错误")));
        reader.Syn_ClosePort(port);
        return false;
    }
    if (reader.Syn_SetMaxRFByte(port, 80, 0) != 0) {
        KV_LOG_WARN("TFrmDocumentInfo", "identity-card reader port %d refused its reading options", port);
        reader.Syn_ClosePort(port);
        return false;
    }
    std::uint8_t answer[16] = {};
    reader.Syn_StartFindIDCard(port, answer, 0);
    reader.Syn_SelectIDCard(port, answer, 0);
    char message[256] = {};
    // Cleared so that nothing from an earlier read remains. Results 0 and 1 both count as a card
    // that was read.
    record.fill(0);
    const int result = reader.Syn_ReadFPMsg(port, 0, &record, message);
    const bool read = result == 0 || result == 1;
    if (!read) {
        KV_LOG_WARN("TFrmDocumentInfo", "identity card not readable (result %d)", result);
        ShowInfo(GetText(QStringLiteral("ReadSynInfoError"), QStringLiteral("读取身份证信息错误!")));
    }
    reader.Syn_ClosePort(port);
    return read;
}

// The number field changes only after a successful read; when no reader is found or the read
// fails, it keeps its text and the result is false.
bool TFrmDocumentInfo::ReadKeyFromIdCard() {
    const int port = FindIdCardReader();
    if (port == 0) return false;
    TIdCardRecord record{};
    if (!ReadIdCard(port, record)) return false;
    EditCheckID->setText(IdCardNumber(record));
    return true;
}
