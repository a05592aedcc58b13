// The collector server: connections, reading and cutting packets, the
// address check, dispatch by variant, buttons, silence check, status bar.
#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uLinkbench.h"
#include "uMonitorWire.h"
#include "uSqQueue.h"
#include "uTickCount.h"

namespace {

// Gives one text form of the peer for the allow check, the log and the status bar. The server
// listens on QHostAddress::Any, so an IPv4 peer can show up as an IPv4-mapped IPv6 address.
// toIPv4Address() sets the flag for plain and mapped IPv4 alike, and the text is then rebuilt in
// dotted form. Other IPv6 peers keep their own notation.
QString LinkbenchPeerText(QTcpSocket* socket) {
    bool mapped = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : socket->peerAddress().toString();
}

QString LinkbenchHexByte(std::uint8_t b) {
    return QString::asprintf("%02X", b);
}

}  // namespace

void TfrmLinkbench::SetStatus(int panel, const QString& text) {
    StatusPanel[panel]->setText(text);
}

// L leaves out the length byte itself, so the packet takes L + 1 bytes and that many are logged: L
// = 3 logs packet[0] to packet[3].
void TfrmLinkbench::DropShort(const char* kind, const std::uint8_t* packet, int L) {
    m_Log->WriteRunLog(std::string("short ") + kind + " packet dropped, L = " + std::to_string(L), 1018,
                       packet, L + 1);
}

// ---- server state and buttons ----

void TfrmLinkbench::SetServerRunning(int state) {
    // state is the state being left, not the one wanted: 0 means stopped and starts the server,
    // anything else closes it. m_Running becomes 1 only after listen() has succeeded.
    if (state == 0) {
        if (!ServerSocketIO->listen(QHostAddress::Any, static_cast<quint16>(m_Port))) {
            // The server stays stopped; the user may change the port and press Start.
            SetStatus(0, ServerSocketIO->errorString());
            m_Log->WriteErrorLog("listen on port " + std::to_string(m_Port) +
                                     " failed: " + ServerSocketIO->errorString().toStdString(),
                                 1043);
            BitBtn_Start->setEnabled(true);
            BitBtn_Stop->setEnabled(false);
            return;
        }
        m_Running = 1;
        SetStatus(1, m_Texts->Out("m_SocketState01"));
        SetStatus(0, m_Texts->Out("m_SocketState03"));
        BitBtn_Start->setEnabled(false);
        BitBtn_Stop->setEnabled(true);
        TimerDetectNetwork->start();
    } else {
        // close() ends the listening only. Sockets already accepted stay in m_Links with their
        // handlers until they disconnect.
        ServerSocketIO->close();
        m_Running = 0;
        SetStatus(0, m_Texts->Out("m_SocketState04"));
        SetStatus(1, QString());
        BitBtn_Start->setEnabled(true);
        BitBtn_Stop->setEnabled(false);
        TimerDetectNetwork->stop();
    }
}

void TfrmLinkbench::BitBtn_StartClick() {
    ResetDisplay();
    ResetSubMonitorRecords();
    // 0 means that no registry reply has given a collector address yet. Links accepted before a
    // stop may still be open, so the request can go out before the server listens again.
    if (m_CollectorAddress != 0) SendRegistryRequest(m_CollectorAddress);
    // listen() fails on a server that is already listening, so the old listening ends before
    // SetServerRunning() starts it anew.
    if (ServerSocketIO->isListening()) ServerSocketIO->close();
    bool ok = false;
    const int port = Edit_Port->text().trimmed().toInt(&ok);
    // The range is checked because SetServerRunning() casts the port to quint16, where 65536 would
    // wrap to 0. Port 0 itself is accepted and lets the system choose a free port.
    if (!ok || port < 0 || port > 65535) {
        ShowConversionError(Edit_Port->text());
        return;
    }
    m_Port = port;
    Edit_Port->setText(QString::number(port));
    if (ServerSocketIO->isListening())
        m_Running = 1;
    else
        m_Running = 0;
    SetServerRunning(m_Running);
    m_FirstTest = true;
    CB_SignalClick();
}

void TfrmLinkbench::BitBtn_StopClick() {
    // The value 1 selects the closing branch, which then leaves m_Running at 0.
    m_Running = 1;
    SetServerRunning(1);
    Timer_GetSignal->stop();
    for (int n = 1; n <= kSubMonitorCount; ++n) m_Seq[n].first = true;
}

void TfrmLinkbench::BitBtn_RefreshClick() {
    // The tree must be emptied before the request: HandleRegistry() returns early for a collector
    // that already has a node, so its reply would not be shown.
    ResetDisplay();
    ResetSubMonitorRecords();
    // While no collector is known, two addresses are asked. HandleRegistry() stores the sender of
    // a reply, and later refreshes ask that address alone.
    if (m_CollectorAddress == 0) {
        SendRegistryRequest(253);
        SendRegistryRequest(252);
    } else {
        SendRegistryRequest(m_CollectorAddress);
    }
    m_FirstTest = true;
}

void TfrmLinkbench::BitBtn_ExitClick() {
    close();
}

// Byte 0 is the length without itself, so 6 stands for the seven bytes written. The rest follows
// the layout the dispatcher reads: the command 0x84 in byte 3, the variant in byte 6, and the
// address in bytes 1 and 4, the pair that CheckPacketAddress() compares.
void TfrmLinkbench::SendRegistryRequest(std::uint8_t a) {
    const char request[7] = {0x06,
                             static_cast<char>(a),
                             static_cast<char>(0xFE),
                             static_cast<char>(0x84),
                             static_cast<char>(a),
                             static_cast<char>(0xFE),
                             0x1A};
    for (TCollectorLink& link : m_Links)
        if (link.socket->state() == QAbstractSocket::ConnectedState) link.socket->write(request, 7);
}

// ---- connections ----

void TfrmLinkbench::OnNewConnection() {
    while (QTcpSocket* socket = ServerSocketIO->nextPendingConnection()) {
        const QString ip = LinkbenchPeerText(socket);
        if (!m_Allow.Allows(ip.toStdString())) {
            m_Log->WriteRunLog("connection from " + ip.toStdString() + " refused (not in machine_allow)",
                               1019);
            // A refused socket never enters m_Links and gets no handlers, so none of its bytes are
            // read here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The link is stored before the handlers run, because they look their socket up in m_Links
        // and the connect step sends a request through that list. Each link has its own queue, so
        // partial packets from two collectors cannot mix.
        m_Links.push_back({socket, std::make_unique<SqQueue>(kQueueSize)});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ServerSocketIOClientRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { ServerSocketIOClientDisconnect(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, socket] { ServerSocketIOClientError(socket); });
        ServerSocketIOClientConnect(socket);
    }
}

void TfrmLinkbench::ServerSocketIOClientConnect(QTcpSocket* socket) {
    m_RemoteAddress = LinkbenchPeerText(socket);
    SetStatus(1, m_Texts->Out("m_SocketState00") + " : " + m_RemoteAddress);
    PostWarning("0", m_Texts->Out("m_LogTextStyle00"), m_Texts->Out("m_LogTextState00"), QString());
    // Set before ResetDisplay(), which writes the connected text to panel 1 only while this flag
    // is on.
    m_Receiving = true;
    // Silence is counted from the moment of connecting, not from the last packet of an earlier
    // link.
    m_LastDataMs = ConsoleTickCount();
    TimerDetectNetwork->start();
    ResetDisplay();
    for (int n = 1; n <= kSubMonitorCount; ++n) m_Seq[n].first = true;
    BitBtn_RefreshClick();
}

void TfrmLinkbench::ServerSocketIOClientDisconnect(QTcpSocket* socket) {
    auto it = std::find_if(m_Links.begin(), m_Links.end(),
                           [socket](const TCollectorLink& l) { return l.socket == socket; });
    if (it == m_Links.end()) return;
    // Erasing the link also frees its queue with any unfinished packet. The socket is deleted
    // later because this code runs inside one of its own signals.
    m_Links.erase(it);
    socket->deleteLater();
    // Without a connection nothing is received: the reset below must not show "connected" again.
    if (m_Links.empty()) m_Receiving = false;
    SetStatus(1, m_Texts->Out("m_SocketState02"));
    ResetDisplay();
    ResetSubMonitorRecords();
    for (int n = 1; n <= kSubMonitorCount; ++n) m_Seq[n].first = true;
    TimerDetectNetwork->stop();
}

void TfrmLinkbench::ServerSocketIOClientError(QTcpSocket* socket) {
    QString text;
    switch (socket->error()) {
        case QAbstractSocket::RemoteHostClosedError:
            return;  // an ordinary end: the disconnect event follows
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::SocketTimeoutError:
            text = "An error occurred when trying to read from the socket connection.";
            break;
        case QAbstractSocket::ConnectionRefusedError:
            text = "A connection request that was already accepted could not be completed.";
            break;
        case QAbstractSocket::HostNotFoundError:
            break;  // lookup
        default:
            text =
                "The socket received an error message that does not fit into any of the following "
                "categories.";
            break;
    }
    // For HostNotFoundError the text is empty and clears the panel; the log line still carries the
    // socket's own error text.
    SetStatus(1, text);
    m_Log->WriteErrorLog("collector socket: " + socket->errorString().toStdString(), 1044);
}

void TfrmLinkbench::ServerSocketIOClientRead(QTcpSocket* socket) {
    auto it = std::find_if(m_Links.begin(), m_Links.end(),
                           [socket](const TCollectorLink& l) { return l.socket == socket; });
    if (it == m_Links.end()) return;
    SqQueue& queue = *it->queue;
    // Qt signals no second time for bytes it already holds: read them all here,
    // one chunk at a time, and cut after each so that the queue never fills.
    while (socket->bytesAvailable() > 0) {
        if (!m_Receiving) SetStatus(1, m_Texts->Out("m_SocketState00") + " : " + m_RemoteAddress);
        m_LastDataMs = ConsoleTickCount();
        const qint64 n = socket->read(reinterpret_cast<char*>(m_ChunkBuffer),
                                      std::min<qint64>(socket->bytesAvailable(), kChunkSize));
        if (n <= 0) break;
        m_Log->WriteRunLog("读取数据", 1016, m_ChunkBuffer, static_cast<int>(n));
        if (queue.Push(m_ChunkBuffer, static_cast<int>(n)) < 0) break;
        CutPackets(queue);
    }
}

void TfrmLinkbench::CutPackets(SqQueue& queue) {
    // Fewer bytes than this cannot be tested for a packet head, so they stay queued until the next
    // read.
    const int probe = MonitorHeadProbe(TMonitorHeadRule::Console);
    while (queue.Count() >= probe) {
        const std::uint8_t* first;
        const std::uint8_t* second;
        int firstCount, secondCount;
        // The queued bytes may lie in two pieces, so the head search gets both along with the
        // total size.
        const int size = queue.Regions(first, firstCount, second, secondCount);
        const int skip = FindMonitorPacketHead(TMonitorHeadRule::Console, first, firstCount, second, size);
        if (skip > 0) {
            queue.Drop(skip);  // resynchronise: these bytes begin no packet
            continue;
        }
        // The first byte is L and does not count itself. With L = 6 a packet needs 7 bytes; if
        // only 5 are queued, the loop ends with nothing removed.
        const int L = queue.Front();
        if (queue.Count() < L + 1) break;  // the rest comes with later reads
        if (queue.Pop(m_PacketBuffer, L + 1) < 0) break;
        DispatchCommand(m_PacketBuffer, L);
    }
}

// ---- dispatch ----

void TfrmLinkbench::DispatchCommand(const std::uint8_t* packet, int L) {
    // packet[3] is read next, so L must be at least 3. Packets with a command other than 0x83 or
    // 0x84 are ignored without a log entry.
    if (!packet || L < 3) return;
    if (packet[3] == 0x83) {
        HandleDeviceList(packet, L);
    } else if (packet[3] == 0x84) {
        if (L < 4) {
            DropShort("addressed", packet, L);
            return;
        }
        if (CheckPacketAddress(packet, L)) DispatchVariant(packet, L);
    }
}

bool TfrmLinkbench::CheckPacketAddress(const std::uint8_t* p, int L) {
    // A packet passes only when bytes 1 and 4 are both 254. The Chinese text is built in either
    // language because its emptiness is the verdict; another language then replaces it. With p[1]
    // = 0xFD and p[4] = 0xFE both conditions add their part.
    const std::uint8_t a = p[1], b = p[2], c = p[4];
    QString text;
    if (a != 254) text += "接收地址错误0x" + LinkbenchHexByte(a) + ";";
    if (a != c) text += "接收地址0x" + LinkbenchHexByte(a) + "与目标地址0x" + LinkbenchHexByte(c) + "不一致;";
    if (text.isEmpty()) return true;
    if (!IsChinese())
        text = "Revice address: " + LinkbenchHexByte(a) + " Send address: " + LinkbenchHexByte(b) +
               " Dest address: " + LinkbenchHexByte(c);
    text += QString::fromStdString(MonitorLinkHex(p, L + 1));
    PostWarning("0", QString(), m_Texts->Out("m_LogTextState06"), m_Texts->Out("m_LogTextMemo06") + text);
    return false;
}

void TfrmLinkbench::DispatchVariant(const std::uint8_t* p, int L) {
    // Byte 6 holds the variant, so L must reach 6. This covers no more than the switch;
    // HandleRegistry() and HandleStatus() check the longer lengths they need themselves.
    if (L < 6) {
        DropShort("variant", p, L);
        return;
    }
    switch (p[6]) {
        case 0x00:
            HandleDataV1(p, L);
            break;
        case 0x01:
            HandleDataV2(p, L);
            break;
        case 0x13:
            HandleStatus(p, L);
            break;
        case 0x1B:
            AddMemoLine(m_Texts->Main("MemoRecvLines"));
            HandleRegistry(p, L);
            break;
        case 0x1C:
            HandleTestPacket(p, L);
            break;
        case 0x1E:
            HandleSignalReply(p, L);
            break;
        default:
            break;
    }
}

// ---- silence ----

void TfrmLinkbench::TimerDetectNetworkTimer() {
    // The monotonic clock: a silence across an hour or a clock change still counts.
    const std::int64_t elapsedMs = ConsoleTickCount() - m_LastDataMs;
    if (elapsedMs < m_Timings.silenceMs) return;
    const std::int64_t seconds = elapsedMs / 1000;
    // The integer division rounds the time down to whole tens: 27400 ms gives 27 seconds and shows
    // 20.
    SetStatus(1, m_Texts->Out("m_LogTextState11") + " : " + QString::number(seconds / 10 * 10));
    PostWarning("0", m_Texts->Out("m_LogTextStyle00"), m_Texts->Out("m_LogTextState12"), QString());
    // While this is off, ResetDisplay() leaves panel 1 alone, and the next read puts the connected
    // text back there.
    m_Receiving = false;
}
