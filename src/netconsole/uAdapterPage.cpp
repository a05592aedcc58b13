/*
 * Builds the adapter tab, turns what the user entered into the record m_Settings and hands serial
 * work to an AdapterConfigThread, so that port waits happen off the interface thread. A start
 * handler checks the port and its inputs, calls StopJob for the job before, fills m_Settings and
 * ends in StartJob. What the thread reports comes back through TAdapterViewRelay as queued calls
 * that land in the view methods on the interface thread. Widgets, m_Settings and m_Thread have no
 * lock and belong to that thread; successive jobs are given the same m_PortLock.
 */
#include "uAdapterPage.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include "uAdapterConfigThread.h"
#include "uConsoleTexts.h"
#include "uMessageBoxService.h"

namespace {

// Carries the job thread's calls to the page on the interface thread; calls
// for a page that has gone are dropped.
class TAdapterViewRelay : public IAdapterView {
public:
    explicit TAdapterViewRelay(TfrmAdapterPage* page) : m_Page(page) {}
    void AppendSend(const QString& line) override {
        // Arguments are captured by value because the lambda runs after this method has returned,
        // when a reference to the job's string would dangle.
        Post([line](TfrmAdapterPage* p) { p->AppendSend(line); });
    }
    void AppendRev(const QString& line) override {
        Post([line](TfrmAdapterPage* p) { p->AppendRev(line); });
    }
    void SetLabel24(const QString& text) override {
        Post([text](TfrmAdapterPage* p) { p->SetLabel24(text); });
    }
    void SetLabel26(const QString& text) override {
        Post([text](TfrmAdapterPage* p) { p->SetLabel26(text); });
    }
    void ShowMode(int mode) override {
        Post([mode](TfrmAdapterPage* p) { p->ShowMode(mode); });
    }
    void ShowBaudItem(int item) override {
        Post([item](TfrmAdapterPage* p) { p->ShowBaudItem(item); });
    }
    void ShowSubId(const QString& text) override {
        Post([text](TfrmAdapterPage* p) { p->ShowSubId(text); });
    }
    void ShowRev(const QString& text) override {
        Post([text](TfrmAdapterPage* p) { p->ShowRev(text); });
    }

private:
    template <typename F>
    void Post(F f) {
        // The lambda takes its own QPointer instead of the relay, which may be destroyed before
        // the queued call runs. The page is tested on the thread it lives on, so it cannot vanish
        // between the test and the call. Posting does not wait, so StopJob can block the interface
        // thread on a job that is still reporting without a deadlock.
        QPointer<TfrmAdapterPage> page = m_Page;
        QMetaObject::invokeMethod(
            qApp,
            [page, f] {
                if (page) f(page.data());
            },
            Qt::QueuedConnection);
    }
    QPointer<TfrmAdapterPage> m_Page;
};

// Takes systemLocation, not portName: on Linux that is /dev/ttyUSB0 rather than ttyUSB0. The same
// string later travels from ComPort into m_Settings.PortName.
QStringList AdapterSystemPorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports << info.systemLocation();
    return ports;
}

QString AdapterChooseFile(QWidget* parent, const QString& title) {
    return QFileDialog::getOpenFileName(parent, title);
}

}  // namespace

// An empty lister or chooser is replaced by the system one, so m_Ports and m_Chooser can be called
// without a test. Passing other functions lets the page run without real ports or a file dialog.
TfrmAdapterPage::TfrmAdapterPage(TPortLister ports, TFileChooser chooser, const TAdapterTimings& timings,
                                 QWidget* parent)
    : QWidget(parent),
      m_Ports(ports ? std::move(ports) : TPortLister(AdapterSystemPorts)),
      m_Chooser(chooser ? std::move(chooser) : TFileChooser(AdapterChooseFile)),
      m_Timings(timings) {
    setObjectName("frmAdapterPage");
    auto* outer = new QVBoxLayout(this);
    auto* box = new QGroupBox(QString::fromUtf8("胎监联网适配器参数"), this);
    box->setObjectName("GroupBoxAdapter");
    outer->addWidget(box);
    auto* grid = new QGridLayout(box);
    auto label = [&](const char* text) { return new QLabel(QString::fromUtf8(text), box); };
    auto button = [&](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), box);
        b->setObjectName(name);
        return b;
    };

    ComPort = new QComboBox(box);
    ComPort->setObjectName("ComPort");
    ComPort->setMinimumWidth(160);
    grid->addWidget(label("端口:"), 0, 0);
    grid->addWidget(ComPort, 0, 1);

    auto* modes = new QGroupBox(QString::fromUtf8("通信模式"), box);
    modes->setObjectName("RadioGroupMode");
    auto* m = new QGridLayout(modes);
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromUtf8(text), modes);
        r->setObjectName(name);
        return r;
    };
    RBMode1 = radio("RBMode1", "牛津胎监子机");
    RBMode3 = radio("RBMode3", "Korvan胎监子机：");
    RBMode2 = radio("RBMode2", "GE机型通用模式");
    RBMode5 = radio("RBMode5", "无线透传模式：");
    RBMode6 = radio("RBMode6", "飞利浦胎监子机");
    CBoxKorvan = new QComboBox(modes);
    CBoxKorvan->setObjectName("CBoxKorvan");
    CBoxKorvan->addItems({QString::fromUtf8("I代有线RS485"), QString::fromUtf8("II代有线RS485")});
    CBoxKorvan->setEnabled(false);
    ComboBoxSet1 = new QComboBox(modes);
    ComboBoxSet1->setObjectName("ComboBoxSet1");
    // The order is part of the protocol: item index + 1 is the baud code, so 9600 is code 1 and
    // 115200 code 8. It has to match kAdapterBauds, or a report would select a different rate from
    // the one it prints.
    ComboBoxSet1->addItems({"9600", "14400", "19200", "38400", "43000", "56000", "57600", "115200"});
    ComboBoxSet1->setCurrentIndex(7);
    // Checking a button in code emits no clicked signal, so RBMode5Click does not run here. The
    // starting state is therefore set by hand to agree with this mode: CBoxKorvan disabled,
    // ComboBoxSet1 left enabled.
    RBMode5->setChecked(true);
    m->addWidget(RBMode1, 0, 0);
    m->addWidget(RBMode3, 1, 0);
    m->addWidget(CBoxKorvan, 1, 1);
    m->addWidget(RBMode2, 2, 0);
    m->addWidget(RBMode5, 3, 0);
    m->addWidget(ComboBoxSet1, 3, 1);
    m->addWidget(new QLabel(QString::fromUtf8("波特率(bps)"), modes), 3, 2);
    m->addWidget(RBMode6, 4, 0);
    grid->addWidget(modes, 1, 0, 1, 3);
    // Connected to clicked, not toggled: when ShowMode checks a button for a report, these
    // handlers stay quiet and do not overwrite the sub-monitor number with a default.
    for (QRadioButton* r : {RBMode1, RBMode2, RBMode3, RBMode6})
        connect(r, &QRadioButton::clicked, this, &TfrmAdapterPage::RBMode1To4Click);
    connect(RBMode5, &QRadioButton::clicked, this, &TfrmAdapterPage::RBMode5Click);

    EditSubId = new QLineEdit("1", box);
    EditSubId->setObjectName("EditSubId");
    EditRev = new QLineEdit("254", box);
    EditRev->setObjectName("EditRev");
    grid->addWidget(label("适配器子机号"), 2, 0);
    grid->addWidget(EditSubId, 2, 1);
    grid->addWidget(label("(0~200)"), 2, 2);
    grid->addWidget(label("接收地址"), 3, 0);
    grid->addWidget(EditRev, 3, 1);
    grid->addWidget(label("( 默认中央站地址：254 )"), 3, 2);
    // textChanged also fires for setText, so numbers written by the mode handlers pass through the
    // same clamping as typed ones.
    connect(EditSubId, &QLineEdit::textChanged, this, &TfrmAdapterPage::EditSubIdChange);

    auto* label25 = label("版本信息：");
    label25->setObjectName("Label25");
    Label26 = new QLabel(box);
    Label26->setObjectName("Label26");
    Label24 = new QLabel(box);
    Label24->setObjectName("Label24");
    auto* label22 = label("注意：适配器通电前请先打开串口!");
    label22->setObjectName("Label22");
    grid->addWidget(label25, 4, 0);
    grid->addWidget(Label26, 4, 1);
    grid->addWidget(Label24, 5, 0, 1, 3);
    grid->addWidget(label22, 6, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    btnSetOK = button("btnSetOK", "应用");
    btnSetStop = button("btnSetStop", "清除");
    btnOpenCom = button("btnOpenCom", "查询");
    btnOpenPort = button("btnOpenPort", "打开串口");
    btnStartAdapter = button("btnStartAdapter", "启动");
    StartUpGrade = button("StartUpGrade", "启动在线升级");
    for (QPushButton* b : {btnSetOK, btnSetStop, btnOpenCom, btnOpenPort, btnStartAdapter, StartUpGrade})
        buttons->addWidget(b);
    grid->addLayout(buttons, 7, 0, 1, 3);
    connect(btnSetOK, &QPushButton::clicked, this, &TfrmAdapterPage::btnSetOKClick);
    connect(btnSetStop, &QPushButton::clicked, this, &TfrmAdapterPage::btnSetStopClick);
    connect(btnOpenCom, &QPushButton::clicked, this, &TfrmAdapterPage::btnOpenComClick);
    connect(btnOpenPort, &QPushButton::clicked, this, &TfrmAdapterPage::btnOpenPortClick);
    connect(btnStartAdapter, &QPushButton::clicked, this, &TfrmAdapterPage::btnStartAdapterClick);
    connect(StartUpGrade, &QPushButton::clicked, this, &TfrmAdapterPage::StartUpGradeClick);

    auto memo = [&](const char* name, const char* title, int row, int col) {
        auto* g = new QGroupBox(QString::fromUtf8(title), box);
        auto* l = new QVBoxLayout(g);
        auto* e = new QPlainTextEdit(g);
        e->setObjectName(name);
        e->setReadOnly(true);
        l->addWidget(e);
        grid->addWidget(g, row, col, 1, 3);
        return e;
    };
    MemoSend = memo("MemoSend", "发送指令", 8, 0);
    MemoRev = memo("MemoRev", "接收指令", 9, 0);
}

TfrmAdapterPage::~TfrmAdapterPage() {
    // Waits longer than the usual 100 ms to give the thread a better chance to end with the page.
    // One that needs still longer outlives it, and its reports are dropped by the relay.
    StopJob(1000);
}

// Only the pointer is kept: the texts must stay alive while the page uses them, or be replaced by
// another call.
void TfrmAdapterPage::Attach(const TConsoleTexts* texts) {
    m_Texts = texts;
    FillPorts();
    MemoSend->clear();
    MemoRev->clear();
}

// Without ports the box stays empty; the start handlers then find an empty currentText and start
// no job.
void TfrmAdapterPage::FillPorts() {
    ComPort->clear();
    ComPort->addItems(m_Ports());
    if (ComPort->count() > 0) ComPort->setCurrentIndex(0);
}

// Before Attach, or after Attach(nullptr), the built-in text is used, so messages work on a page
// that has no host.
QString TfrmAdapterPage::Text(const char* key, const char* defaultText) const {
    return m_Texts ? m_Texts->Main(key) : QString::fromUtf8(defaultText);
}

// ---- view ----

void TfrmAdapterPage::AppendSend(const QString& line) {
    MemoSend->appendPlainText(line);
}
void TfrmAdapterPage::AppendRev(const QString& line) {
    MemoRev->appendPlainText(line);
}
void TfrmAdapterPage::SetLabel24(const QString& text) {
    Label24->setText(text);
}
void TfrmAdapterPage::SetLabel26(const QString& text) {
    Label26->setText(text);
}

// The inverse of the choice in btnSetOKClick: two modes share RBMode3 and differ by the item, so
// mode 4 selects item 4 - 3 = 1. Any other number leaves the selection as it was.
void TfrmAdapterPage::ShowMode(int mode) {
    switch (mode) {
        case 1:
            RBMode1->setChecked(true);
            break;
        case 2:
            RBMode2->setChecked(true);
            break;
        case 3:
        case 4:
            RBMode3->setChecked(true);
            CBoxKorvan->setCurrentIndex(mode - 3);
            break;
        case 5:
            RBMode5->setChecked(true);
            break;
        case 6:
            RBMode6->setChecked(true);
            break;
        default:
            break;
    }
}

void TfrmAdapterPage::ShowBaudItem(int item) {
    ComboBoxSet1->setCurrentIndex(item);
}

void TfrmAdapterPage::ShowSubId(const QString& text) {
    // Blocks EditSubIdChange so that the reported number is shown unaltered. Otherwise a reported
    // 0 would turn into 1 whenever RBMode3 is not checked.
    const QSignalBlocker block(EditSubId);
    EditSubId->setText(text);
}

void TfrmAdapterPage::ShowRev(const QString& text) {
    EditRev->setText(text);
}

// ---- controls ----

void TfrmAdapterPage::RBMode1To4Click() {
    ComboBoxSet1->setEnabled(false);
    // The button is already checked when clicked arrives. This matters for the "0" below:
    // EditSubIdChange reads the same button, takes 0 as the lower limit and leaves the text alone.
    if (RBMode3->isChecked()) {
        EditSubId->setText("0");
        CBoxKorvan->setEnabled(true);
    } else {
        CBoxKorvan->setEnabled(false);
        EditSubId->setText("1");
    }
}

void TfrmAdapterPage::RBMode5Click() {
    ComboBoxSet1->setEnabled(true);
    CBoxKorvan->setEnabled(false);
    EditSubId->setEnabled(true);
    EditSubId->setText("1");
}

// Clamps the number while it is being typed: 250 becomes 200, and 0 becomes 1 unless RBMode3 is
// checked. Empty text is left alone so that the user can delete and retype.
void TfrmAdapterPage::EditSubIdChange() {
    if (m_Clamping) return;
    const QString text = EditSubId->text().trimmed();
    if (text.isEmpty()) return;
    bool ok = false;
    // Text too large for an int, such as 99999999999, also fails here and stays in the field;
    // ReadNumber then refuses it.
    const int value = text.toInt(&ok);
    if (!ok) return;  // the number is checked when it is applied
    const int low = RBMode3->isChecked() ? 0 : 1;
    QString clamped;
    if (value > 200) clamped = "200";
    if (value < low) clamped = QString::number(low);
    if (clamped.isEmpty()) return;
    // setText emits textChanged again at once; the flag makes that nested call return immediately.
    m_Clamping = true;
    EditSubId->setText(clamped);
    m_Clamping = false;
}

// Checks only that the text is a decimal integer; the range is left to the caller. On failure the
// user has already been told, and value is 0 and not to be used.
bool TfrmAdapterPage::ReadNumber(QLineEdit* edit, int& value) {
    const QString text = edit->text().trimmed();
    bool ok = false;
    value = text.toInt(&ok, 10);
    if (!ok)
        ShowMessageBox(this, window()->windowTitle(), "'" + text + "' is not a valid integer value",
                       QMessageBox::Critical);
    return ok;
}

void TfrmAdapterPage::ClearLabels() {
    Label24->clear();
    Label26->clear();
}

// Covers only the current job: a thread that StopJob gave up waiting for is no longer counted,
// even if it still runs.
bool TfrmAdapterPage::HasRunningJob() const {
    return m_Thread && m_Thread->isRunning();
}

void TfrmAdapterPage::StopJob(int waitMs) {
    if (!m_Thread) return;
    AdapterConfigThread* thread = m_Thread;
    // Forgotten before the wait, so whichever way the thread ends, the page holds no pointer to an
    // object that is about to be deleted.
    m_Thread = nullptr;
    // This only sets a flag; the thread ends when its own code looks at it, which is why the wait
    // below can run out.
    thread->requestInterruption();
    if (thread->wait(waitMs)) {
        delete thread;
        return;
    }
    // Still winding down: it goes once it has finished; the next job waits for the port.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have finished between the failed wait and the connect, in which case the
    // signal was missed. Asking twice does no harm, as Qt deletes the object once.
    if (thread->isFinished()) thread->deleteLater();
}

// Call StopJob first: m_Thread is overwritten here, and a thread still held in it would be lost.
// The relay is handed over as a shared pointer because the thread may outlive this page, and the
// same m_PortLock goes to each job.
void TfrmAdapterPage::StartJob(int job) {
    m_Settings.Job = job;
    m_Thread =
        new AdapterConfigThread(std::make_shared<TAdapterViewRelay>(this), m_Settings, m_Timings, m_PortLock);
    m_Thread->start();
}

// Applies the tab's values: read both numbers, stop the old job, translate the mode, bring the
// numbers into range, start the set job. A missing port or a bad number returns before StopJob, so
// a running job goes on undisturbed.
void TfrmAdapterPage::btnSetOKClick() {
    btnSetStop->setEnabled(true);
    if (ComPort->currentText().trimmed().isEmpty()) {
        ShowMessageBox(this, window()->windowTitle(), Text("NoComPort", "Please to select the COM port!"),
                       QMessageBox::Information);
        return;
    }
    int subId = 0, dest = 0;
    // Numbers are read before anything changes: a bad one starts no job.
    if (!ReadNumber(EditSubId, subId) || !ReadNumber(EditRev, dest)) return;
    StopJob();
    m_Settings.PortName = ComPort->currentText().trimmed();
    if (RBMode5->isChecked()) {
        m_Settings.Mode = 5;
        const int item = ComboBoxSet1->currentIndex();
        // Items 0 to 6 give codes 1 to 7, for example 19200 at item 2 gives 3. Item 7 and an empty
        // selection (-1) both give 8. In the other modes the old code stays in the record, but
        // BuildCommand sends it only for mode 5.
        m_Settings.BaudIndex = static_cast<std::uint8_t>(item >= 0 && item <= 6 ? item + 1 : 8);
    } else if (RBMode3->isChecked()) {
        m_Settings.Mode = CBoxKorvan->currentIndex() == 0 ? 3 : 4;
    } else if (RBMode2->isChecked()) {
        m_Settings.Mode = 2;
    } else if (RBMode1->isChecked()) {
        m_Settings.Mode = 1;
    } else if (RBMode6->isChecked()) {
        m_Settings.Mode = 6;
    }
    // The field can still hold a number outside the range, because ShowSubId bypasses the
    // clamping: a reported 230 is shown as such and becomes 200 here. The field is rewritten so
    // that it shows what is sent.
    if (subId > 200) {
        subId = 200;
        EditSubId->setText("200");
    } else if (subId < 0) {
        subId = 0;
        EditSubId->setText("0");
    }
    m_Settings.SubId = static_cast<std::uint8_t>(subId);
    // EditRev has no change handler, so this is its only range check. Without it the cast to one
    // byte would wrap, and 300 would be sent as 44.
    if (dest > 254) {
        dest = 254;
        EditRev->setText("254");
    } else if (dest < 0) {
        dest = 0;
        EditRev->setText("0");
    }
    m_Settings.DestAddr = static_cast<std::uint8_t>(dest);
    ClearLabels();
    StartJob(kJobSet);
}

void TfrmAdapterPage::btnSetStopClick() {
    StopJob();
    MemoSend->clear();
    MemoRev->clear();
    btnSetStop->setEnabled(false);
    btnSetOK->setEnabled(true);
    ClearLabels();
    // The only place that enables this button again after btnOpenPortClick has disabled it.
    btnOpenPort->setEnabled(true);
}

// The result says only whether a job was started, not whether the port could be opened; that is
// found out on the thread. The labels are cleared even when there is no port.
bool TfrmAdapterPage::StartPortJob(int job) {
    ClearLabels();
    if (ComPort->currentText().trimmed().isEmpty()) return false;
    StopJob();
    m_Settings.PortName = ComPort->currentText().trimmed();
    StartJob(job);
    btnSetOK->setEnabled(true);
    btnSetStop->setEnabled(true);
    return true;
}

void TfrmAdapterPage::btnOpenComClick() {
    if (!StartPortJob(kJobQuery))
        ShowMessageBox(this, window()->windowTitle(), Text("NoComPort", "Please to select the COM port!"),
                       QMessageBox::Information);
}

void TfrmAdapterPage::btnOpenPortClick() {
    // Disabled only after a job has really started, so a click without a port can be repeated.
    if (StartPortJob(kJobQuery)) btnOpenPort->setEnabled(false);
}

void TfrmAdapterPage::btnStartAdapterClick() {
    StartPortJob(kJobStart);
}

// Starts the firmware upload. The file is chosen, checked and read completely before StopJob, so a
// cancelled dialog or an unreadable file leaves the running job alone. Problems are written to
// Label24 instead of a message box.
void TfrmAdapterPage::StartUpGradeClick() {
    ClearLabels();
    QFont f = StartUpGrade->font();
    f.setPointSize(11);
    StartUpGrade->setFont(f);
    if (ComPort->currentText().trimmed().isEmpty()) {
        Label24->setText(Text("NoComPort", "Please to select the COM port!"));
        return;
    }
    const QString path = m_Chooser(this, QString::fromUtf8("发送升级文件"));
    if (path.isEmpty()) return;
    QFile file(path);
    // The size travels in a 32-bit field: a larger file cannot be described.
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<std::int32_t>::max() - 1) {
        Label24->setText(Text("NotDataFile", "Can't find the data file!"));
        return;
    }
    // The whole file is held in memory, so the job does not depend on the file staying in place or
    // unchanged. A read that stops early gives fewer bytes than the file's size and is refused by
    // the next test.
    auto data = std::make_shared<QByteArray>(file.readAll());
    if (data->size() != file.size()) {
        Label24->setText(Text("NotDataFile", "Can't find the data file!"));
        return;
    }
    StopJob();
    // The cast loses nothing, because files above 2147483646 bytes were turned away above.
    m_Settings.FileSize = static_cast<std::int32_t>(data->size());
    m_Settings.FileName = QFileInfo(path).fileName();
    m_Settings.PortName = ComPort->currentText().trimmed();
    // Replaces the pointer and leaves the old array untouched, so whoever still shares the
    // previous data keeps it intact.
    m_Settings.FileData = std::move(data);
    btnSetStop->setEnabled(true);
    StartJob(kJobUpgrade);
}
