// Sub-monitor records, the network tree, rows and panels, warnings, the kind
// and department filters, the conflict alarm and the file viewers.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uLinkbench.h"
#include "uMessageBoxService.h"

namespace {

// Sub-monitor numbers index the arrays directly, and packet bytes can hold 0 or 201 to 255, so
// numbers from packets or text pass this test before use as an index.
bool LinkbenchValid(int n) {
    return n >= 1 && n <= kSubMonitorCount;
}

// Grey has no case of its own and takes the default branch, the Dark colour of the given palette.
QColor LinkbenchPanelColour(TfrmLinkbench::TPanelColour c, const QPalette& palette) {
    switch (c) {
        case TfrmLinkbench::TPanelColour::Lime:
            return QColor(0x00, 0xFF, 0x00);
        case TfrmLinkbench::TPanelColour::Aqua:
            return QColor(0x00, 0xFF, 0xFF);
        default:
            return palette.color(QPalette::Dark);
    }
}

}  // namespace

// ---- warnings ----

int TfrmLinkbench::PostWarning(const QString& number, const QString& cls, const QString& state,
                               const QString& memo) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = now.toString("yyyy-MM-dd");
    const QString time = now.toString("hh:mm:ss");
    // The file gets the warning whatever the memo filter below decides, and the flush hands it
    // over at once instead of leaving it in the buffer.
    if (m_NetLog && m_NetLog->isOpen()) {
        m_NetLog->write(
            (number + "," + cls + "," + date + "," + time + "," + state + "," + memo + "\n").toUtf8());
        m_NetLog->flush();
    }
    const QString line = number + " " + cls + " " + date + " " + time + state + " " + memo;
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    // A number that does not parse is reported but does not stop the warning: the file already has
    // it, and the memo still shows it when CB_ShowAll is checked.
    if (!ok) {
        ShowConversionError(number);
        m_Log->WriteErrorLog("ownID:" + number.toStdString(), 1045);
    }
    // Without CB_ShowAll a line needs the class m_LogTextStyle02 and a watched sub-monitor. Server
    // warnings are posted with number 0, which is out of range, so they show only with CB_ShowAll.
    if (CB_ShowAll->isChecked() ||
        (cls == m_Texts->Out("m_LogTextStyle02") && ok && LinkbenchValid(n) && m_Watched[n]))
        AddMemoLine(line);
    return 1;
}

// Lines reach the memo together once the window is idle: laying out one line
// at a time cannot keep up with a network full of warnings.
void TfrmLinkbench::AddMemoLine(const QString& line) {
    // The pending list keeps the newest kMemoLines lines and drops the oldest. One posted flush
    // serves all lines that arrive before it runs.
    m_MemoPending << line;
    if (m_MemoPending.size() > kMemoLines) m_MemoPending.removeFirst();
    if (m_MemoFlushPosted) return;
    m_MemoFlushPosted = true;
    QTimer::singleShot(0, this, &TfrmLinkbench::FlushMemo);
}

void TfrmLinkbench::FlushMemo() {
    // Cleared before the empty check, so that a later AddMemoLine() can always post a new flush.
    m_MemoFlushPosted = false;
    if (m_MemoPending.isEmpty()) return;
    MemoRecv->appendPlainText(m_MemoPending.join('\n'));
    m_MemoPending.clear();
}

int TfrmLinkbench::PostWarningNumber(int number, const QString& cls, const QString& state,
                                     const QString& memo) {
    return PostWarning(QString::number(number), cls, state, memo);
}

void TfrmLinkbench::ShowConversionError(const QString& text) {
    ShowMessageBox(this, windowTitle(), "'" + text + "' is not a valid integer value", QMessageBox::Critical);
}

// ---- resets ----

void TfrmLinkbench::ResetSubMonitorRecords() {
    // Starts at 0, unlike the display loops, so slot 0 is cleared as well. The number is written
    // back because a fresh SubMonitorInfo holds 0.
    for (int n = 0; n <= kSubMonitorCount; ++n) {
        m_Info[n] = SubMonitorInfo{};
        m_Info[n].number = n;
    }
}

void TfrmLinkbench::ResetDisplay() {
    // m_Watched is left alone here, so a watched sub-monitor turns Aqua again when SetPanelState()
    // next reports it online.
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        SetPanelColour(n, TPanelColour::Grey);
        ClearRow(n);
        m_Arrival[n].count = 0;
        m_Active[n] = 0;
        m_Kind[n] = 0;
    }
    EditTime->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
    if (m_Receiving) StatusPanel[1]->setText(m_Texts->Out("m_SocketState00") + " : " + m_RemoteAddress);
    // clear() deletes the items, so no node pointer may be kept across a reset. Nodes are looked
    // up by their text instead.
    TreeView_NetWork->clear();
    ResetTestFields();
}

// ---- tree ----

QString TfrmLinkbench::NodeText(int number, const QString& title) const {
    // The text serves as the key of a node, so adding and finding must both build it here. Number
    // 0 with the title m_TreeTitle02 gets a title of its own without a number.
    if (number == 0 && title == m_Texts->Main("m_TreeTitle02")) return m_Texts->Main("m_TreeTitle03");
    return title + QString::number(number);
}

QTreeWidgetItem* TfrmLinkbench::AddNetworkNode(QTreeWidgetItem* parent, int number, const QString& title) {
    auto* item = new QTreeWidgetItem(QStringList(NodeText(number, title)));
    if (parent) {
        parent->addChild(item);
        parent->setExpanded(true);
    } else {
        TreeView_NetWork->addTopLevelItem(item);
    }
    return item;
}

QTreeWidgetItem* TfrmLinkbench::FindNetworkNode(int number, const QString& title) const {
    const QString text = NodeText(number, title);
    QTreeWidgetItem* found = nullptr;
    // The walk does not stop at the first hit: if two nodes share a text, the last one in tree
    // order is returned.
    for (QTreeWidgetItemIterator it(TreeView_NetWork); *it; ++it)
        if ((*it)->text(0) == text) found = *it;
    return found;
}

void TfrmLinkbench::RemoveNetworkNode(int number, const QString& title) {
    QTreeWidgetItem* node = FindNetworkNode(number, title);
    if (!node) return;
    const QString bedTitle = m_Texts->Main("m_TreeTitle01");
    // Only a sub-monitor whose stored type is 0x40 or more has its child nodes treated as beds, so
    // the type must be up to date before this call. The beds are taken offline first, while their
    // nodes still exist to be read.
    if (title == m_Texts->Main("m_TreeTitle00") && LinkbenchValid(number) && m_Info[number].type >= 0x40) {
        for (int i = 0; i < node->childCount(); ++i) {
            const QString text = node->child(i)->text(0);
            bool ok = false;
            // The bed number is what follows the title in the node text. A child without that
            // title leaves ok false and is reported like a bad number, and the loop goes on with
            // the next child.
            const int bed = text.startsWith(bedTitle) ? text.mid(bedTitle.size()).toInt(&ok) : 0;
            if (!ok) {
                ShowConversionError(text.mid(bedTitle.size()));
                m_Log->WriteErrorLog("bedID:" + text.toStdString(), 1046);
                continue;
            }
            if (!LinkbenchValid(bed)) continue;
            m_Info[bed].online = 0;
            if (IsChinese())
                PostWarningNumber(number, QString::fromUtf8("子机 床位") + QString::number(bed),
                                  QString::fromUtf8("离线"), QString());
            SetPanelState(bed, false);
        }
    }
    // Deleting the item also takes it out of the tree and deletes its children.
    delete node;
}

// ---- panels and rows ----

void TfrmLinkbench::SetPanelColour(int n, TPanelColour colour) {
    // The stored colour is the state that Panel1Click() and CB_ShowAllClick() test, so it is set
    // together with the painted one.
    m_Panel[n] = colour;
    QPalette p = m_RowPanel[n]->palette();
    p.setColor(QPalette::Window, LinkbenchPanelColour(colour, palette()));
    m_RowPanel[n]->setPalette(p);
}

void TfrmLinkbench::SetPanelState(int n, bool online) {
    if (!LinkbenchValid(n)) return;
    if (online) {
        SetPanelColour(n, m_Watched[n] ? TPanelColour::Aqua : TPanelColour::Lime);
    } else {
        SetPanelColour(n, TPanelColour::Grey);
        // Kind 0 takes the row out of reach of the kind filters, which act on 4, 8 and 12.
        m_Kind[n] = 0;
    }
}

void TfrmLinkbench::ClearRow(int n) {
    m_RowData[n]->clear();
    m_RowError[n]->setText("0");
    m_RowPower[n]->setText("0");
    m_RowSignal[n]->setText("0");
    // Setting the count to 0 empties the signal ring; the old samples stay in its arrays but no
    // longer count.
    m_Signal[n].count = 0;
}

void TfrmLinkbench::IncreaseError(int n) {
    // Rows that are not active, such as those switched off by a kind filter, collect no errors.
    if (!LinkbenchValid(n) || !m_Active[n]) return;
    // The field itself holds the counter, so the text is parsed, raised by one and written back.
    // Text that is not a number is reported and left as it is.
    const QString text = m_RowError[n]->text().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        ShowConversionError(text);
        m_Log->WriteErrorLog("Err:" + std::to_string(n) + " " + text.toStdString(), 1047);
        return;
    }
    m_RowError[n]->setText(QString::number(value + 1));
}

void TfrmLinkbench::Panel1Click(int n) {
    if (!LinkbenchValid(n)) return;
    // A click switches between Lime and Aqua, that is, between unwatched and watched. Grey panels
    // ignore it, and watching cannot be switched on while CB_ShowAll is checked.
    if (m_Panel[n] == TPanelColour::Lime) {
        if (!CB_ShowAll->isChecked()) {
            SetPanelColour(n, TPanelColour::Aqua);
            m_Watched[n] = 1;
        }
    } else if (m_Panel[n] == TPanelColour::Aqua) {
        SetPanelColour(n, TPanelColour::Lime);
        m_Watched[n] = 0;
    }
}

void TfrmLinkbench::CB_ShowAllClick() {
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        // The single watches are dropped on a change in either direction, and Aqua panels go back
        // to Lime.
        m_Watched[n] = 0;
        if (m_Panel[n] == TPanelColour::Aqua) SetPanelColour(n, TPanelColour::Lime);
    }
}

void TfrmLinkbench::CB_SubTypeClick(int box) {
    // Maps the box index to the value kept in m_Kind: box 1 selects kind 8, box 2 kind 12 and box
    // 3 kind 4.
    static const int kKinds[4] = {0, 8, 12, 4};
    const int kind = kKinds[box];
    const bool checked = CB_SubType[box]->isChecked();
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        if (m_Kind[n] != kind) continue;
        if (checked) {
            m_Active[n] = 1;
            SetPanelColour(n, TPanelColour::Lime);
        } else {
            // m_Kind keeps its value here, unlike in SetPanelState(), so checking the box again
            // finds the same rows.
            ClearRow(n);
            m_Active[n] = 0;
            SetPanelColour(n, TPanelColour::Grey);
        }
    }
}

void TfrmLinkbench::CB_SubTypeAllClick() {
    const bool checked = CB_SubTypeAll->isChecked();
    for (int box = 1; box <= 3; ++box) {
        if (checked) {
            // setChecked() emits no clicked signal, so the handler is called directly to apply the
            // box to its rows.
            CB_SubType[box]->setChecked(true);
            CB_SubTypeClick(box);
        }
        CB_SubType[box]->setEnabled(!checked);
    }
    // Runs for both states of the box. Unchecking it only enables the three single boxes again and
    // leaves their check marks as they are.
    for (int n = 1; n <= kSubMonitorCount; ++n)
        if (m_Kind[n] == 4 || m_Kind[n] == 8 || m_Kind[n] == 12) {
            m_Active[n] = 1;
            SetPanelColour(n, TPanelColour::Lime);
        }
}

// The seven items split 1 to 200 without overlap: 1 and 200 belong to item 1, 2 to 5 to item 2,
// and 6 to 9 to item 6. Any other index, including the -1 of an empty selection, accepts all
// numbers.
bool TfrmLinkbench::InRange(int item, int n) const {
    switch (item) {
        case 0:
            return n >= 10 && n <= 50;
        case 1:
            return (n >= 51 && n <= 90) || n == 1 || n == 200;
        case 2:
            return (n >= 2 && n <= 5) || (n >= 91 && n <= 110);
        case 3:
            return n >= 111 && n <= 130;
        case 4:
            return n >= 131 && n <= 150;
        case 5:
            return n >= 151 && n <= 190;
        case 6:
            return (n >= 6 && n <= 9) || (n >= 191 && n <= 199);
        default:
            return true;
    }
}

void TfrmLinkbench::CB_MchRange1Change() {
    const int item = CB_MchRange1->currentIndex();
    const QColor window = palette().color(QPalette::Base);
    const QColor scrollBar = palette().color(QPalette::Button);
    for (int n = 1; n <= kSubMonitorCount; ++n) {
        // The range changes only the background of the fields; rows outside it keep their values
        // and go on being updated.
        const QColor c = InRange(item, n) ? window : scrollBar;
        for (QLineEdit* e : {m_RowData[n], m_RowError[n], m_RowPower[n], m_RowSignal[n]}) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, c);
            e->setPalette(p);
        }
    }
}

void TfrmLinkbench::MemoNotice1Change(int which) {
    const QString text = MemoNotice[which]->toPlainText();
    for (int i = 0; i < 3; ++i) {
        // Skipping equal texts spares those memos a setPlainText(), which would reset their cursor
        // and undo history.
        if (i == which || MemoNotice[i]->toPlainText() == text) continue;
        // Without the blocker the copied text would raise the change signal of the other memo and
        // call this handler again.
        const QSignalBlocker block(MemoNotice[i]);
        MemoNotice[i]->setPlainText(text);
    }
}

// ---- device list, registry, status ----

void TfrmLinkbench::HandleDeviceList(const std::uint8_t* p, int L) {
    // Bytes up to p[5] are the header, and entries of three bytes follow. L = 5 is a list without
    // entries, L = 11 holds two, at 6 and 9; a length that leaves a partial entry is ignored.
    if (L < 5 || (L - 5) % 3 != 0) return;
    const int c = p[4];
    // The top bit of p[5] tells whether the collector itself is on. If it is off, its node goes
    // with all its children and the entries are not read.
    const bool on = (p[5] & 0x80) != 0;
    QTreeWidgetItem* node = FindNetworkNode(c, m_Texts->Main("m_TreeTitle02"));
    const QString style01 = m_Texts->Out("m_LogTextStyle01");
    const QString style02 = m_Texts->Out("m_LogTextStyle02");
    if (!on) {
        PostWarningNumber(c, style01, m_Texts->Out("m_LogTextState01"), QString());
        if (node) RemoveNetworkNode(c, m_Texts->Main("m_TreeTitle02"));
        return;
    }
    if (L == 5) PostWarningNumber(c, style01, m_Texts->Out("m_LogTextState00"), QString());
    if (!node) node = AddNetworkNode(nullptr, c, m_Texts->Main("m_TreeTitle02"));
    for (int at = 6; at + 2 <= L; at += 3) {
        const int n = p[at], t = p[at + 1], s = p[at + 2];
        if (n == 200) Edit_EngineerTest->setText("200");
        if (!LinkbenchValid(n)) {
            m_Log->WriteRunLog("device list entry for sub-monitor " + std::to_string(n) + " ignored", 1020);
            continue;
        }
        m_Info[n].number = n;
        m_Info[n].online = s != 0 ? 1 : 0;
        // Only the high nibble is kept, so 0x4A is stored as 0x40. It must be stored before
        // RemoveNetworkNode() below, which decides by it whether there are beds to take offline.
        m_Info[n].type = static_cast<std::uint8_t>(t & 0xF0);
        m_Info[n].collector = c;
        if (m_Info[n].online) {
            AddNetworkNode(node, n, m_Texts->Main("m_TreeTitle00"));
            PostWarningNumber(c, style02, m_Texts->Out("m_LogTextState00"), QString());
        } else {
            RemoveNetworkNode(n, m_Texts->Main("m_TreeTitle00"));
            IncreaseError(n);
            PostWarningNumber(c, style02, m_Texts->Out("m_LogTextState01"), QString());
            // The next packet after an absence counts as a first one again.
            m_Seq[n].first = true;
        }
        SetPanelState(n, m_Info[n].online != 0);
    }
}

void TfrmLinkbench::HandleRegistry(const std::uint8_t* p, int L) {
    if (L < 7) {
        DropShort("registry", p, L);
        return;
    }
    // Stored even when the collector is already in the tree, because later registry requests go to
    // this address.
    m_CollectorAddress = p[2];
    const int c = p[7];
    // A collector that already has a node is not read again; a refresh clears the tree first.
    if (FindNetworkNode(c, m_Texts->Main("m_TreeTitle02"))) return;
    QTreeWidgetItem* node = AddNetworkNode(nullptr, c, m_Texts->Main("m_TreeTitle02"));
    for (int i = 0; 8 + i <= L; ++i)
        for (int j = 0; j < 8; ++j) {
            // The bytes from p[8] on are a bit map with the lowest bit first. Bit 2 of p[10] gives
            // i = 2 and j = 2, so number 18. Bit 0 of p[8] would be number 0 and is skipped, as
            // are bits past 200.
            const int d = 8 * i + j;
            if (d == 0 || d > kSubMonitorCount) continue;
            m_Info[d].number = d;
            // A clear bit leaves the record unchanged; the panel below follows the stored online
            // value.
            if (p[8 + i] & (1 << j)) {
                m_Info[d].online = 1;
                m_Info[d].collector = c;
                AddNetworkNode(node, d, m_Texts->Main("m_TreeTitle00"));
                PostWarningNumber(d, m_Texts->Out("m_LogTextStyle02"), m_Texts->Out("m_LogTextState00"),
                                  QString());
            }
            if (d == 200) Edit_EngineerTest->setText("200");
            SetPanelState(d, m_Info[d].online != 0);
        }
}

void TfrmLinkbench::HandleStatus(const std::uint8_t* p, int L) {
    if (L < 8) {
        DropShort("status", p, L);
        return;
    }
    if (p[7] != 2) return;
    // Six ticks toggle the picture six times, so one that starts hidden is shown three times and
    // ends hidden.
    m_BlinkMachine = 6;
    if (!TimerAglimmer->isActive()) TimerAglimmer->start();
    PostWarningNumber(p[8], m_Texts->Out("m_LogTextStyle02"), m_Texts->Out("m_LogTextState09"),
                      m_Texts->Out("m_LogTextMemo06") + QString::number(p[8]));
}

void TfrmLinkbench::TimerAglimmerTimer() {
    // The old value decides and the counter drops on each tick. A counter that has run out keeps
    // its picture hidden while the other one still blinks.
    auto step = [](int& counter, QLabel* picture) {
        const int value = counter--;
        if (value <= 0)
            picture->setVisible(false);
        else
            picture->setVisible(!picture->isVisible());
    };
    step(m_BlinkBed, ImageBed);
    step(m_BlinkMachine, ImageMachine);
    if (m_BlinkBed <= 0 && m_BlinkMachine <= 0) TimerAglimmer->stop();
}

// ---- viewers ----

void TfrmLinkbench::OpenViewer(const QString& path, const char* missingKey, const char* failKey) {
    const QString caption = m_Texts->ReadMainNow("ViewTips");
    if (!QFile::exists(path)) {
        ShowMessageBox(this, caption, m_Texts->ReadMainNow(missingKey), QMessageBox::Information,
                       QMessageBox::Ok | QMessageBox::Cancel);
        return;
    }
    // An empty m_Opener counts as a failure to open, since calling an empty std::function would
    // throw.
    if (!m_Opener || !m_Opener(path))
        ShowMessageBox(this, caption, m_Texts->ReadMainNow(failKey), QMessageBox::Information,
                       QMessageBox::Ok | QMessageBox::Cancel);
}

void TfrmLinkbench::mmoRecvDblClick() {
    OpenViewer(m_NetLogPath, "NotLogFile", "LoadNotepadError");
}

void TfrmLinkbench::GBAlarmDblClick() {
    OpenViewer(m_PacketDataPath, "NotDataFile", "LoadNotepadError");
}

bool TfrmLinkbench::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Mouse events of a QPlainTextEdit arrive at its viewport, so the filter compares with
        // that and not with the memo itself. Returning true keeps the double click from also
        // selecting a word.
        if (watched == MemoRecv->viewport()) {
            mmoRecvDblClick();
            return true;
        }
        if (watched == GBAlarm) {
            GBAlarmDblClick();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* label = qobject_cast<QLabel*>(watched);
            label && label->objectName().startsWith("PanelNo")) {
            // The label's text is the sub-monitor number. Text that is not a number gives 0, which
            // Panel1Click() rejects.
            Panel1Click(label->text().toInt());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
