/*
 * Declares one window class that keeps the state of each sub-monitor in parallel arrays of
 * kSubMonitorCount + 1 entries, indexed directly by the number a packet carries. HandleDataV1 and
 * HandleDataV2 check that number, then update the row, m_Arrival and m_Seq; messages of the second
 * kind also pass through m_Reassembly, and a finished bed list reaches m_Info and the network
 * tree. The row widgets lie in arrays with the same index, so one number leads to both record and
 * row. The arrays have no lock and rely on the single thread.
 */
#pragma once
// The network test console's main window. It takes the central server's
// place on the monitor network: collectors connect to it over TCP and it
// shows per sub-monitor (1..200) what arrives: on-line state, packet
// numbering, signal quality, an engineering test and two reports. A second
// tab hosts the adapter page.
//
// Everything runs on the window's thread: sockets, buttons and timers.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "uLinkbenchTypes.h"
#include "uMachineAllowList.h"

class QCheckBox;
class QComboBox;
class QFile;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class SqQueue;
class TConsoleLog;
class TfrmAdapterPage;
class TConsoleTexts;
class TStatGridModel;

class TfrmLinkbench : public QMainWindow {
    Q_OBJECT
public:
    // Grey has value 0, so the value-initialised m_Panel starts with every panel Grey; a new
    // colour put before it would change that.
    enum class TPanelColour { Grey, Lime, Aqua };
    static constexpr int kQueueSize = 2048;
    static constexpr int kChunkSize = 1024;
    // MemoRecv keeps the newest lines only; the network log keeps every one.
    static constexpr int kMemoLines = 10000;

    // Creation runs FormCreate: settings and texts from programFolder, logs,
    // the collector server started, the CSV files opened in the current folder.
    TfrmLinkbench(const QString& programFolder, TFileOpener opener = {},
                  const TLinkbenchTimings& timings = {}, QWidget* parent = nullptr);
    // Needs its body in a source file that includes the full SqQueue, TConsoleTexts and
    // TConsoleLog types, since the unique_ptr members cannot delete types that are only declared
    // here.
    ~TfrmLinkbench() override;

    // The adapter tab's content, placed on TabSheetUpdateCOM: it gets the
    // text table, fills its port list and clears its memos.
    void SetAdapterPage(TfrmAdapterPage* page);
    // Null until a page has been set.
    TfrmAdapterPage* AdapterPage() const { return m_AdapterPage; }

    // ---- settings, texts, logs ----
    int Language() const { return m_Language; }
    // Only 2052 counts as Chinese; every other value, the initial 1033 among them, gives false.
    bool IsChinese() const { return m_Language == 2052; }
    int ListenPort() const;  // the port actually listened on, 0 when stopped
    QString VersionText() const { return m_VersionText; }
    // The pointers behind this and Log start null, so either may be called only once its object
    // exists.
    const TConsoleTexts& Texts() const { return *m_Texts; }
    TConsoleLog& Log() { return *m_Log; }
    QString NetworkLogPath() const { return m_NetLogPath; }
    QString PacketDataPath() const { return m_PacketDataPath; }
    static QString VersionTextOf(const QString& programFile);

    // ---- collector server ----
    void BitBtn_StartClick();
    void BitBtn_StopClick();
    void BitBtn_RefreshClick();
    void BitBtn_ExitClick();
    void TimerDetectNetworkTimer();
    void SendRegistryRequest(std::uint8_t address);
    void DispatchCommand(const std::uint8_t* packet, int L);
    bool IsRunning() const { return m_Running; }
    int ConnectionCount() const { return static_cast<int>(m_Links.size()); }
    std::uint8_t CollectorAddress() const { return m_CollectorAddress; }

    // ---- tracking ----
    int PostWarning(const QString& number, const QString& cls, const QString& state, const QString& memo);
    // The packet numbering check calls this with the sub-monitor number, translated class and
    // state texts, and a memo such as "Error No. is: 5"; it ignores the result.
    int PostWarningNumber(int number, const QString& cls, const QString& state, const QString& memo);
    void ResetDisplay();
    void ResetSubMonitorRecords();
    void HandleDeviceList(const std::uint8_t* packet, int L);
    void HandleRegistry(const std::uint8_t* packet, int L);
    void HandleStatus(const std::uint8_t* packet, int L);
    QTreeWidgetItem* AddNetworkNode(QTreeWidgetItem* parent, int number, const QString& title);
    // Callers must expect null when no node matches. ReadBedList also compares a parent's text
    // with the device title followed directly by the number, as in "Device:12", so a change to the
    // node text has to be made there too.
    QTreeWidgetItem* FindNetworkNode(int number, const QString& title) const;
    void RemoveNetworkNode(int number, const QString& title);
    void SetPanelState(int n, bool online);
    void Panel1Click(int n);
    void CB_ShowAllClick();
    void CB_SubTypeClick(int box);  // 1 RS485, 2 wireless, 3 Ethernet
    void CB_SubTypeAllClick();
    void CB_MchRange1Change();
    void MemoNotice1Change(int which);
    void mmoRecvDblClick();
    void GBAlarmDblClick();
    void TimerAglimmerTimer();
    // No range check here or in the accessors like it: n must lie in 0..kSubMonitorCount.
    const SubMonitorInfo& Record(int n) const { return m_Info[n]; }
    TPanelColour PanelColour(int n) const { return m_Panel[n]; }
    bool IsWatched(int n) const { return m_Watched[n] != 0; }
    // HandleData sets the flag when a packet passes the kind filter and clears it when one does
    // not, so it follows the latest packet.
    bool IsRowActive(int n) const { return m_Active[n] != 0; }
    // The low four bits of the packet's type byte. HandleData leaves the old value in place when
    // the row turns inactive, so read it together with IsRowActive.
    int RowKind(int n) const { return m_Kind[n]; }
    int BlinkMachine() const { return m_BlinkMachine; }
    int BlinkBed() const { return m_BlinkBed; }

    // ---- data packets ----
    void HandleDataV1(const std::uint8_t* packet, int L);
    void HandleDataV2(const std::uint8_t* packet, int L);
    const SequenceState& Sequence(int n) const { return m_Seq[n]; }

    // ---- signal, test, reports ----
    void CB_SignalClick();
    void Timer_GetSignalTimer();
    void HandleSignalReply(const std::uint8_t* packet, int L);
    void HandleTestPacket(const std::uint8_t* packet, int L);
    void Timer_TestRefreshTimer();
    void BitBtn_StatisticsClick();
    void BitBtn_TimeClick();
    static int SignalDbm(std::uint8_t rssi);
    const SignalRing& Signal(int n) const { return m_Signal[n]; }
    // The ring's count keeps growing and is reduced modulo kArrivalRingSize on use, so the newest
    // tick is at (count - 1) % kArrivalRingSize, and a count of 0 means that there is none.
    const ArrivalRing& Arrival(int n) const { return m_Arrival[n]; }
    TStatGridModel* Grid() const { return m_GridModel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The queue is owned and the socket is a plain pointer that this struct does not delete. The
    // unique_ptr makes a link movable but not copyable; when m_Links grows or loses an element,
    // references to links may dangle while the queue objects stay where they are.
    struct TCollectorLink {
        QTcpSocket* socket;
        std::unique_ptr<SqQueue> queue;
    };
    // What HandleData does next: kAccept lets a second-variant packet into reassembly and advances
    // the numbering, kSkip advances it without using the payload, and kDrop leaves the expected
    // numbers alone, as for a repeat.
    enum TSequenceResult { kAccept = 0, kDrop = 1, kSkip = 2 };

    // creation and close (uLinkbenchForm.cpp)
    void BuildWindow();
    QWidget* BuildTopPanel();
    QWidget* BuildRowsPage(int first, int last, int page);
    QWidget* BuildTestPage();
    QWidget* BuildBottomPanel();
    void FormCreate();
    void ApplyFonts(const QString& family);
    void ApplyCaptions();
    void FormClose();
    void OpenCsvFiles();

    // collector server (uLinkbenchSocket.cpp)
    void SetServerRunning(int state);
    void OnNewConnection();
    void ServerSocketIOClientConnect(QTcpSocket* socket);
    void ServerSocketIOClientRead(QTcpSocket* socket);
    void ServerSocketIOClientDisconnect(QTcpSocket* socket);
    void ServerSocketIOClientError(QTcpSocket* socket);
    void CutPackets(SqQueue& queue);
    bool CheckPacketAddress(const std::uint8_t* packet, int L);
    void DispatchVariant(const std::uint8_t* packet, int L);
    void SetStatus(int panel, const QString& text);
    void DropShort(const char* kind, const std::uint8_t* packet, int L);
    void AddMemoLine(const QString& line);
    void FlushMemo();

    // tracking (uLinkbenchTracking.cpp)
    void IncreaseError(int n);
    // Data empty, Error, Power and Signal "0", the signal ring emptied.
    void ClearRow(int n);
    void SetPanelColour(int n, TPanelColour colour);
    QString NodeText(int number, const QString& title) const;
    void ShowConversionError(const QString& text);
    void OpenViewer(const QString& path, const char* missingKey, const char* failKey);
    bool InRange(int item, int n) const;

    // data packets (uLinkbenchData.cpp)
    void HandleData(const std::uint8_t* packet, int L, int variant);
    // Must run before AdvanceSequence, which overwrites the expected and last numbers that this
    // compares with.
    int CheckSequence(int n);
    void AdvanceSequence(int n);
    // Takes segment and count from m_Seq rather than from the packet, so HandleData has to store
    // them first.
    void Reassemble(int n, const std::uint8_t* packet, int L);
    void ReadBedList(int n, const std::uint8_t* message, int length);
    QString RepeatMemo(int x) const;
    QString LossMemo(int a, int b) const;

    // signal and test (uLinkbenchSignal.cpp)
    void FillMemoNote();
    void ResetTestFields();

    // settings
    QString m_ProgramFolder;
    TFileOpener m_Opener;
    TLinkbenchTimings m_Timings;
    int m_Language = 1033;
    int m_Port = 24680;
    QString m_VersionText;
    // These members are destroyed before the QWidget base deletes the remaining child widgets, so
    // a handler triggered that late must not use the texts or the log.
    std::unique_ptr<TConsoleTexts> m_Texts;
    std::unique_ptr<TConsoleLog> m_Log;
    TMachineAllowList m_Allow;
    QString m_NetLogPath;
    QString m_PacketDataPath;
    std::unique_ptr<QFile> m_NetLog;
    std::unique_ptr<QFile> m_PacketData;
    bool m_Closed = false;
    QStringList m_MemoPending;
    bool m_MemoFlushPosted = false;

    // collector server
    QTcpServer* ServerSocketIO = nullptr;
    std::vector<TCollectorLink> m_Links;
    int m_Running = 0;
    QString m_RemoteAddress;
    std::int64_t m_LastDataMs = 0;
    bool m_Receiving = false;
    std::uint8_t m_CollectorAddress = 0;
    std::uint8_t m_PacketBuffer[256] = {};
    std::uint8_t m_ChunkBuffer[kChunkSize] = {};

    // records
    std::array<SubMonitorInfo, kSubMonitorCount + 1> m_Info{};
    std::array<std::uint8_t, kSubMonitorCount + 1> m_Active{};
    std::array<std::uint8_t, kSubMonitorCount + 1> m_Kind{};
    std::array<std::uint8_t, kSubMonitorCount + 1> m_Watched{};
    std::array<TPanelColour, kSubMonitorCount + 1> m_Panel{};
    // HandleData overwrites current, segment and count on each packet with a valid number, even
    // one then dropped; the expected and last fields change in AdvanceSequence.
    std::array<SequenceState, kSubMonitorCount + 1> m_Seq{};
    // These three pointers start null and carry no length. Each needs kSubMonitorCount + 1
    // elements before the first packet, because they are indexed by the sub-monitor number itself.
    std::unique_ptr<ReassemblyState[]> m_Reassembly;
    std::unique_ptr<SignalRing[]> m_Signal;
    std::unique_ptr<ArrivalRing[]> m_Arrival;
    // The beds array must have the same size in bytes as the one in SubMonitorInfo: ReadBedList
    // copies between them with memcpy in both directions.
    struct TBedList {
        int count = 0;
        int beds[kMaxBedsKept] = {};
    };
    std::array<TBedList, kSubMonitorCount + 1> m_PrevBeds{};
    int m_BlinkMachine = 0;
    // ReadBedList sets this to 6 and starts TimerAglimmer when a reported bed already hangs under
    // another device.
    int m_BlinkBed = 0;

    // engineering test
    std::int32_t m_TestPackets = 0, m_TestBytes = 0, m_TestErrors = 0, m_TestLost = 0;
    std::int32_t m_TestPeriodBytes = 0;
    std::uint32_t m_TestExpected = 0;
    bool m_FirstTest = true;

    // timers
    QTimer* TimerDetectNetwork = nullptr;
    QTimer* Timer_GetSignal = nullptr;
    QTimer* Timer_TestRefresh = nullptr;
    // Has to exist before data packets are handled, since ReadBedList starts it without a null
    // test.
    QTimer* TimerAglimmer = nullptr;

    // controls
    QLabel* StatusPanel[2] = {};
    QTreeWidget* TreeView_NetWork = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetPro = nullptr;
    QWidget* TabSheetStat = nullptr;
    QWidget* TabSheetUpdateCOM = nullptr;
    TfrmAdapterPage* m_AdapterPage = nullptr;
    QTableView* StringGrid1 = nullptr;
    TStatGridModel* m_GridModel = nullptr;
    QPlainTextEdit* MemoRecv = nullptr;
    QGroupBox* GBWarning = nullptr;
    QGroupBox* GBAlarm = nullptr;
    QLabel* ImageMachine = nullptr;
    QLabel* ImageBed = nullptr;
    QLabel* Label1Port = nullptr;
    QLineEdit* Edit_Port = nullptr;
    QPushButton* BitBtn_Start = nullptr;
    QPushButton* BitBtn_Stop = nullptr;
    QPushButton* BitBtn_Refresh = nullptr;
    QPushButton* BitBtn_Statistics = nullptr;
    QPushButton* BitBtn_Time = nullptr;
    QPushButton* BitBtn_Exit = nullptr;
    QLabel* LabelTime = nullptr;
    QLineEdit* EditTime = nullptr;
    QCheckBox* CB_SubTypeAll = nullptr;
    // Indexed by the box numbers of CB_SubTypeClick, so the kind filter reads 1 to 3: box 1 passes
    // kind 8, box 2 kind 12 and box 3 kind 4.
    QCheckBox* CB_SubType[4] = {};
    QCheckBox* CB_Signal = nullptr;
    QCheckBox* CB_ShowAll = nullptr;
    QGroupBox* GBTesting[3] = {};
    QPlainTextEdit* MemoNotice[3] = {};
    QLabel* PanelDep = nullptr;
    QComboBox* CB_MchRange1 = nullptr;
    QLabel* LabelChildTitle[3] = {};
    // HandleData writes to m_RowData[n] without a null test, so the row fields for
    // 1..kSubMonitorCount must be built before the first packet arrives.
    std::array<QLabel*, kSubMonitorCount + 1> m_RowPanel{};
    std::array<QLineEdit*, kSubMonitorCount + 1> m_RowData{};
    std::array<QLineEdit*, kSubMonitorCount + 1> m_RowError{};
    std::array<QLineEdit*, kSubMonitorCount + 1> m_RowPower{};
    std::array<QLineEdit*, kSubMonitorCount + 1> m_RowSignal{};
    QLabel* LabelTestNo = nullptr;
    QLineEdit* Edit_EngineerTest = nullptr;
    QLabel* m_TestLabels[7] = {};
    QLineEdit* Edit_Packets = nullptr;
    QLineEdit* Edit_Bytes = nullptr;
    QLineEdit* Edit_Errors = nullptr;
    QLineEdit* Edit_Losts = nullptr;
    QLineEdit* Edit_ErrorRate = nullptr;
    QLineEdit* Edit_LostRate = nullptr;
    QLineEdit* Edit_Speed = nullptr;
    QPlainTextEdit* Memo_Note = nullptr;
};
