/*
 * Builds the command frames for the adapter and turns the bytes it sends back into calls on the
 * view. Received bytes go through AppendToRing, ExtractFrame cuts one complete frame into m_Frame,
 * and HandleReply acts on it and clears it, so each frame has to be handled before the next is
 * extracted. Acknowledgements move m_AckCount and m_Done, while a settings report sets
 * m_ReportSeen. No lock is taken, so one object must be used by one thread at a time.
 */
#include "uAdapterProtocol.h"

#include <cstring>

#include "uConsoleLog.h"

namespace {

// One row per command letter: the log prefix for sending, the text for its acknowledgement, and
// whether that acknowledgement counts towards the end of the job.
struct TAdapterLetter {
    char letter;
    const char* prefix;
    const char* ackText;
    bool counted;
};

const TAdapterLetter kAdapterLetters[] = {
    {'Q', "通信--", "-- 通信模式设置成功", true}, {'R', "子机--", "-- 子机号设置成功", true},
    {'S', "地址--", "-- 目标地址设置成功", true}, {'T', "升级--", "-- 在线升级ACK包返回", true},
    {'U', "启动--", "-- 适配器启动成功", true},   {'V', "查询--", "-- 参数查询成功", false},
};

// Gives nullptr for an unknown letter, which can come from the wire; callers must test it.
const TAdapterLetter* AdapterLetterOf(int letter) {
    for (const TAdapterLetter& l : kAdapterLetters)
        if (l.letter == letter) return &l;
    return nullptr;
}

const char* const kAdapterModeLines[7] = {
    nullptr,        "牛津机型通用模式", "GE机型通用模式", "I代网络有线通信模式", "II代网络有线通信模式",
    "无线透传模式", "飞利浦机通信模式",
};

// Indexed by baud code, so entry 0 is only a filler: code 3 is 19200.
const int kAdapterBauds[9] = {0, 9600, 14400, 19200, 38400, 43000, 56000, 57600, 115200};

}  // namespace

std::vector<std::uint8_t> TAdapterProtocol::BuildCommand(char letter, const AdapterParamer& p) {
    std::uint8_t p1 = 0, p2 = 0;
    switch (letter) {
        case 'Q':
            p1 = p.Mode;
            // The second parameter has a meaning only in mode 5; elsewhere a baud code left in the
            // record must not go out.
            p2 = p.Mode == 5 ? p.BaudIndex : 0;
            break;
        case 'R':
            p1 = p.SubId;
            break;
        case 'S':
            p1 = p.DestAddr;
            break;
        default:
            break;
    }
    std::vector<std::uint8_t> f = {
        0xAA, 0x09, 0x80, 0xFE, 0x84, 0x80, 0xFE, static_cast<std::uint8_t>(letter), p1, p2, 0x00, 0x55};
    std::uint8_t sum = 0;
    // The sum covers bytes 1 to 9, without the leading AA, and keeps the low eight bits. For 'R'
    // with number 1 the bytes add up to 988, and 988 - 768 = 220, so DC is sent.
    for (int i = 1; i <= 9; ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
    f[10] = sum;
    return f;
}

QString TAdapterProtocol::LogPrefix(char letter) {
    const TAdapterLetter* l = AdapterLetterOf(letter);
    return l ? QString::fromUtf8(l->prefix) : QString();
}

QString TAdapterProtocol::HexDump(const std::uint8_t* bytes, int n) {
    QString text;
    text.reserve(n * 3);
    for (int i = 0; i < n; ++i) text += QString::asprintf("%02X ", bytes[i]);
    return text;
}

bool TAdapterProtocol::CheckSum(const std::uint8_t* bytes, int n, std::uint8_t expected) {
    std::uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum == expected;
}

void TAdapterProtocol::AppendToRing(const std::uint8_t* bytes, int n) {
    if (n <= 0) return;
    // The ring holds kRingSize - 1 unread bytes; older unread bytes make room.
    const int room = kRingSize - 1 - Unread();
    if (n > room) {
        // With 450 unread bytes and 100 new ones, room is 49 and the 51 oldest are dropped,
        // leaving 499. One slot stays free because m_Read == m_Write has to mean empty.
        const int drop = std::min(n - room, Unread());
        m_Read = (m_Read + drop) % kRingSize;
        TConsoleLog::Current().WriteRunLog(
            "adapter receive ring full: " + std::to_string(drop) + " unread bytes dropped", 1050);
    }
    if (n > kRingSize - 1) {  // only the newest bytes fit at all
        bytes += n - (kRingSize - 1);
        n = kRingSize - 1;
        m_Read = m_Write;
    }
    for (int i = 0; i < n; ++i) {
        m_Ring[m_Write] = bytes[i];
        m_Write = (m_Write + 1) % kRingSize;
    }
}

// L counts the bytes from itself up to the one before the sum, so a frame is L + 3 bytes long: 12
// for L = 9. When nothing complete is found the ring is left as it is, and the next call tries
// again with more bytes.
int TAdapterProtocol::ExtractFrame() {
    const int count = Unread();
    if (count < 9) return 0;
    for (int j = 0; j <= count - 9; ++j) {
        // An AA can also be noise or data, so it counts as a start only if 55 stands where its
        // length says.
        if (At(j) != 0xAA) continue;
        const int L = At(j + 1);
        if (j + L + 2 < count && At(j + L + 2) == 0x55) {
            for (int k = 0; k < L + 3; ++k) m_Frame[k] = At(j + k);
            // Bytes before the frame go with it: two stray bytes and L = 9 move m_Read by 14.
            m_Read = (m_Read + j + L + 3) % kRingSize;
            return L + 3;
        }
    }
    return 0;
}

void TAdapterProtocol::HandleReply(int size, int job) {
    if (size < 9) return;
    const std::uint8_t* f = m_Frame;
    const int L = f[1];
    const bool sumRight = CheckSum(f + 1, L, f[L + 1]);
    if (f[4] == 0xC5) {
        QString line = HexDump(f, size);
        if (sumRight) {
            const TAdapterLetter* letter = AdapterLetterOf(f[5]);
            if (letter) {
                line += QString::fromUtf8(letter->ackText);
                if (letter->letter == 'T') m_View->SetLabel24("ACK --" + QString::number(m_AckCount));
                if (letter->counted) ++m_AckCount;
            }
            m_View->AppendRev(line);
            // The set job ends on its third counted acknowledgement, the others on the first. A
            // later acknowledgement can turn m_Done back to false, so it should be read after each
            // frame. The upload job never changes m_Done here.
            const int target = job == kJobSet ? 3 : 1;
            if (m_AckCount == target) {
                if (job != kJobUpgrade) m_Done = true;
                m_AckCount = 0;
                m_View->AppendRev(QString());
            } else if (job != kJobUpgrade) {
                m_Done = false;
            }
        }
    } else if (f[4] == 0x84 && sumRight) {
        m_ReportSeen = true;
        m_View->AppendRev(QString::fromUtf8("当前设置："));
        const int mode = f[8];
        if (mode >= 1 && mode <= 6) {
            m_View->AppendRev(QString::fromUtf8(kAdapterModeLines[mode]));
            m_View->ShowMode(mode);
            // The range test guards both uses: code 0 would print a rate of 0 and select item -1.
            if (mode == 5 && f[9] >= 1 && f[9] <= 8) {
                m_View->AppendRev(QString::fromUtf8("波特率：") + QString::number(kAdapterBauds[f[9]]) +
                                  " bps");
                m_View->ShowBaudItem(f[9] - 1);
            }
        }
        m_View->AppendRev(QString::fromUtf8("子机号：") + QString::number(f[10]));
        m_View->ShowSubId(QString::number(f[10]));
        m_View->AppendRev(QString::fromUtf8("目的地址：") + QString::number(f[12]));
        m_View->ShowRev(QString::number(f[12]));
        const QString version = QString::number(f[14]) + "." + QString::number(f[15]);
        m_View->AppendRev(QString::fromUtf8("版本信息：") + version);
        m_View->SetLabel26(version);
        m_View->AppendRev(HexDump(f, size));
        m_View->AppendRev(QString());
    }
    // Cleared so that a report too short to hold all fields shows zeros for the missing ones, not
    // values from the frame before.
    std::memset(m_Frame, 0, sizeof m_Frame);
}
