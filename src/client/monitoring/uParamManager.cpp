/*
 * Shows stored multi-parameter records: a query fills the list, and the selected record's tables
 * are fetched and drawn as five trend strips. A row change starts a short timer; when it fires,
 * the list is locked, the form's one document is emptied, and its document and data tables are
 * requested. Data arrives in blocks, and the block marked as last unlocks the list and draws. The
 * scroll bar, the last scroll position and the first time label move together, and the other
 * labels follow from the first. Other forms open the document through OnOpenDocument, and the
 * fields of a saved record are copied back into the list.
 */
#include "uParamManager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uCommonFun.h"
#include "uDataSetStream.h"
#include "uDateTime.h"
#include "uDrawParam.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uDataSetTableModel.h"
#include "uSocketClient.h"

namespace {

// At one pixel a second this is 16 minutes of trend.
constexpr int kParamManagerTrendWidth = 960;
// Six grid cells: the renderer's scales span six (HR 11 + 6 x 48 = 299).
constexpr int kParamManagerStripHeight = 6 * TDrawParam::kCell;
// The caption on the left, the scale numbers at the grid lines beside the trend.
constexpr int kParamManagerScaleColumn = 84;
constexpr int kParamManagerScaleWidth = 30;
// Room between two strips: the bottom number of one and the top number of
// the next stand apart.
constexpr int kParamManagerStripGap = 16;
// With the 48-pixel cell of the note above, a strip is 288 high and the step is 304, so five
// strips take 1520 pixels.
constexpr int kParamManagerStripStep = kParamManagerStripHeight + kParamManagerStripGap;

// The packed dataset stream from byte `from` into the dataset.
void ParamManagerUnpack(TClientDataSet& dataSet, const unsigned char* data, int length, int from) {
    TMemoryStream stream;
    // The caller passes the length of the reply's header as from: 4 for a whole table, 5 for a
    // data block with its last-block byte.
    if (length > from) stream.Write(data + from, length - from);
    // Writing leaves the position behind the last byte, so it goes back to the start before the
    // load.
    stream.SetPosition(0);
    LoadFromPackedStream(dataSet, stream);
}

// Appends the rows of source to target by field name; an inactive target
// takes source's fields first.
void ParamManagerAppendRows(TClientDataSet& target, TClientDataSet& source) {
    if (!target.Active()) {
        // The first block of a record comes this way, bringing its fields and rows at once. The
        // blocks after it are appended row by row.
        target.SetData(source.Data());
        return;
    }
    for (source.First(); !source.Eof(); source.Next()) {
        target.Append();
        for (int f = 0; f < source.FieldCount(); ++f) {
            TField* from = source.Fields(f);
            // A field the target lacks is skipped, and a target field the source lacks is not set
            // here.
            if (TField* to = target.FindField(from->FieldName())) to->SetAsVariant(from->AsVariant());
        }
        target.Post();
    }
}

}  // namespace

TFrmParamManager::TFrmParamManager(QWidget* owner, QWidget* parent) : TClientBaseForm(owner) {
    // With a parent the form becomes a part of that widget: the window flag is cleared so that it
    // does not open as a window of its own.
    if (parent) setParent(parent, windowFlags() & ~Qt::Window);
    setObjectName(QStringLiteral("FrmParamManager"));
    // The list's dataset is made before the controls, because their slots and FormResize use
    // HasList, which follows this pointer without a null test.
    m_CdsSearchDocument = std::make_unique<TClientDataSet>();
    m_CdsSearchDocument->SetName(QStringLiteral("CdsSearchDocument"));
    BuildComponents();
    ClientBaseFormCreate();
    RegisterTexts();
    // FormCreate: the form's own document, never started, and its drawer.
    m_Document =
        std::make_unique<TParamDocument>(m_ParamConfig ? m_ParamConfig->DicWarn() : nullptr, m_MemPool);
    // The drawer works on the document through a plain pointer, so the document is made first and
    // must stay in place as long as the drawer is used.
    m_Drawer = std::make_unique<TDrawParam>(m_Document.get());
    // These numbers are the drawer's trend slots, not the order on the page, which is HR, SpO2,
    // RR, Temp, PR.
    m_Drawer->SetTrendImage(ImageHR, 0);
    m_Drawer->SetTrendImage(ImagePR, 1);
    m_Drawer->SetTrendImage(ImageRR, 2);
    m_Drawer->SetTrendImage(ImageSPO2, 3);
    m_Drawer->SetTrendImage(ImageTEMP, 4);
    // UpdateTimeLabels reads this text back as a time, so the label needs a valid one before the
    // call.
    LabelTime[0]->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    UpdateTimeLabels();
}

TFrmParamManager::~TFrmParamManager() = default;

TChartSurface* TFrmParamManager::AddTrendStrip(QWidget* box, const char* panel, const char* image,
                                               const char* caption, std::array<const char*, 4> scale,
                                               int top) {
    auto* strip = new QWidget(box);
    strip->setObjectName(QString::fromLatin1(panel));
    strip->setGeometry(0, top, kParamManagerScaleColumn + kParamManagerTrendWidth, kParamManagerStripHeight);
    auto* title = new QLabel(QString::fromUtf8(caption), strip);
    title->setObjectName(QString::fromLatin1(panel) + QStringLiteral("Caption"));
    title->setWordWrap(true);
    title->setGeometry(2, 0, kParamManagerScaleColumn - kParamManagerScaleWidth - 4,
                       kParamManagerStripHeight);
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(scale[static_cast<size_t>(i)]), strip);
        label->setObjectName(QString::fromLatin1(panel) + QStringLiteral("Scale") + QString::number(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The labels stand at grid lines 0, 2, 4 and 6 from the top, the
        // first and the last inside the strip; a line of the label's type high.
        const int height = label->fontMetrics().height();
        // With a 48-pixel cell and a label 16 high, the tops come to -8, 88, 184 and 280. The
        // clamp moves the first to 0 and the last to 272, so both stay inside the 288 pixels.
        label->setGeometry(kParamManagerScaleColumn - kParamManagerScaleWidth - 8,
                           std::clamp(i * 2 * TDrawParam::kCell - height / 2, 0, kParamManagerStripHeight - height),
                           kParamManagerScaleWidth + 6, height);
    }
    auto* surface = new TChartSurface(strip);
    surface->setObjectName(QString::fromLatin1(image));
    surface->setGeometry(kParamManagerScaleColumn, 0, kParamManagerTrendWidth, kParamManagerStripHeight);
    return surface;
}

void TFrmParamManager::BuildComponents() {
    // Qt sends a hidden widget its resize event when it is shown, so this call does not run
    // FormResize while the controls are still missing. The call at the end of this method does the
    // first layout.
    resize(952, 602);
    lbl1 = new QLabel(QStringLiteral("曲线回顾"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(8, 4, 200, 24);
    Panel6 = new QWidget(this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    m_ListModel = new TDataSetTableModel({{QStringLiteral("doc_id"), QStringLiteral("档案号")},
                                       {QStringLiteral("p_id"), QStringLiteral("病人号")},
                                       {QStringLiteral("name"), QStringLiteral("姓名")},
                                       {QStringLiteral("times"), QStringLiteral("次数"), false},
                                       {QStringLiteral("age"), QStringLiteral("年龄")},
                                       {QStringLiteral("bed_no"), QStringLiteral("床位号")},
                                       {QStringLiteral("monitor_dots"), QStringLiteral("监护时长")},
                                       {QStringLiteral("start_time"), QStringLiteral("开始时间")},
                                       {QStringLiteral("net_id"), QStringLiteral("网络号")},
                                       {QStringLiteral("inpatient_id"), QStringLiteral("住院号")},
                                       {QStringLiteral("outpatient_id"), QStringLiteral("门诊号")}},
                                      this);
    m_ListModel->SetReadOnly(true);
    // The column holds seconds and is shown as minutes and seconds. The unit words are looked up
    // at each call, not stored with the model.
    m_ListModel->SetGetText(QStringLiteral("monitor_dots"), [this](TField& field) {
        if (field.IsNull()) return QString();
        return MonitorDotsText(field.AsInteger(), GetText(QStringLiteral("Minute"), QStringLiteral("分")),
                               GetText(QStringLiteral("Second"), QStringLiteral("秒")));
    });
    DBGrid1 = MakeDataSetGrid(Panel6, "DBGrid1", m_ListModel);
    // Grid rows count from 0, dataset records from 1. The dataset follows every valid row change,
    // but a load starts only while m_ScrollAttached is set, so ShowList can select a row without
    // fetching the record again.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid() || !HasList()) return;
                m_CdsSearchDocument->SetRecNo(current.row() + 1);
                if (m_ScrollAttached) CdsSearchDocumentAfterScroll();
            });
    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    // Makes the button and its caption together; the caption goes back through the reference,
    // since the button is the return value.
    auto imageButton = [this](const char* name, const char* hint, const char* labelName, const char* caption,
                              int left, QLabel*& label) {
        auto* button = new QToolButton(Panel4);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromUtf8(hint));
        button->setGeometry(left, 4, 48, 48);
        label = new QLabel(QString::fromUtf8(caption), Panel4);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(left - 8, 54, 64, 18);
        label->setAlignment(Qt::AlignCenter);
        return button;
    };
    Image4 = imageButton("Image4", "事件操作", "Label3", "编辑档案", 16, Label3);
    Image1 = imageButton("Image1", "报警记录", "Label6", "报警记录", 86, Label6);
    for (auto [button, file] : {std::pair{Image4, "EditDocument.png"}, std::pair{Image1, "AlarmRecord.png"}}) {
        const QString picture = ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(file));
        // Without the picture file the button stays usable, with just its hint and caption.
        if (QFileInfo::exists(picture)) {
            button->setIcon(QIcon(picture));
            button->setIconSize(QSize(40, 40));
        }
    }
    connect(Image4, &QToolButton::clicked, this, &TFrmParamManager::Image4Click);
    connect(Image1, &QToolButton::clicked, this, &TFrmParamManager::Image1Click);

    RzPageControlReview = new QTabWidget(this);
    RzPageControlReview->setObjectName(QStringLiteral("RzPageControlReview"));
    TabSheetTrend = new QWidget(RzPageControlReview);
    TabSheetTrend->setObjectName(QStringLiteral("TabSheetTrend"));
    RzPageControlReview->addTab(TabSheetTrend, QStringLiteral("趋势回顾"));
    PanelTime = new QWidget(TabSheetTrend);
    PanelTime->setObjectName(QStringLiteral("PanelTime"));
    for (int i = 0; i < kLabels; ++i) {
        LabelTime[static_cast<size_t>(i)] = new QLabel(PanelTime);
        LabelTime[static_cast<size_t>(i)]->setObjectName(QStringLiteral("LabelTime") +
                                                         QString::number(i + 1));
    }
    ScrollBar1 = new QScrollBar(Qt::Horizontal, PanelTime);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    // A pixel is a second, so a single step moves one minute and a page step two.
    ScrollBar1->setSingleStep(60);
    ScrollBar1->setPageStep(120);
    ScrollBar1->setRange(0, 0);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TFrmParamManager::ScrollBar1Change);
    ScrollBox1 = new QScrollArea(TabSheetTrend);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // It has no parent here because the scroll area takes ownership in setWidget.
    auto* strips = new QWidget;
    strips->setObjectName(QStringLiteral("ScrollBox1Content"));
    strips->resize(kParamManagerScaleColumn + kParamManagerTrendWidth, 5 * kParamManagerStripStep);
    // The scale texts run from top to bottom, two cells apart. For HR each pair of cells spans 96,
    // so 11 is followed by 107, 203 and 299, the last written as 300.
    ImageHR = AddTrendStrip(strips, "Panel10", "ImageHR", "HR", {"300", "203", "107", "11"}, 0);
    ImageSPO2 = AddTrendStrip(strips, "Panel5", "ImageSPO2", "SpO2  [%]", {"100", "67", "34", "1"},
                              kParamManagerStripStep);
    ImageRR = AddTrendStrip(strips, "Panel13", "ImageRR", "RR", {"150", "100", "50", "0"},
                            2 * kParamManagerStripStep);
    ImageTEMP = AddTrendStrip(strips, "Panel15", "ImageTEMP", "Temp  [°C]", {"50.0", "33.3", "16.7", "0"},
                              3 * kParamManagerStripStep);
    ImagePR = AddTrendStrip(strips, "Panel17", "ImagePR", "PR", {"300", "203", "107", "11"},
                            4 * kParamManagerStripStep);
    ScrollBox1->setWidget(strips);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kLoadDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TFrmParamManager::Timer1Timer);
    FormResize();
}

void TFrmParamManager::RegisterTexts() {
    // The later calls repeat these keys and default words, so a change here has to be made there
    // too.
    GetText(QStringLiteral("SaveOk"), QStringLiteral("保存成功"));
    GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败"));
    GetText(QStringLiteral("Minute"), QStringLiteral("分"));
    GetText(QStringLiteral("Second"), QStringLiteral("秒"));
}

void TFrmParamManager::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    FormResize();
}

void TFrmParamManager::FormResize() {
    const int w = width(), h = height();
    Panel6->setGeometry(0, 30, w - 160, 170);
    DBGrid1->setGeometry(0, 0, Panel6->width(), Panel6->height());
    Panel4->setGeometry(w - 156, 30, 156, 170);
    RzPageControlReview->setGeometry(0, 204, w, h - 204);
    const int pageW = std::max(0, RzPageControlReview->width() - 4);
    PanelTime->setGeometry(0, 0, pageW, 44);
    // Labels stand kLabelSeconds pixels apart, which at one pixel a second is also the time
    // between them.
    for (int i = 0; i < kLabels; ++i)
        LabelTime[static_cast<size_t>(i)]->setGeometry(kParamManagerScaleColumn + i * kLabelSeconds, 0, 120,
                                                       18);
    ScrollBar1->setGeometry(kParamManagerScaleColumn, 22, std::min(pageW, kParamManagerTrendWidth), 18);
    ScrollBox1->setGeometry(0, 46, pageW, std::max(0, RzPageControlReview->height() - 80));
    // The trends take the width the page offers, in whole cells, never less
    // than the design's 960 seconds; one pixel is one second.
    // The vertical scroll bar's room is kept: no horizontal one for a page's width.
    const int room = ScrollBox1->width() - 2 * ScrollBox1->frameWidth() -
                     ScrollBox1->verticalScrollBar()->sizeHint().width() - kParamManagerScaleColumn;
    // A room of 1100 pixels with a 48-pixel cell gives 22 cells, or 1056; anything under 960 stays
    // at 960.
    const int trendWidth = std::max(kParamManagerTrendWidth, room / TDrawParam::kCell * TDrawParam::kCell);
    if (ImageHR->width() != trendWidth) {
        ScrollBox1->widget()->resize(kParamManagerScaleColumn + trendWidth, 5 * kParamManagerStripStep);
        for (TChartSurface* trend : {ImageHR, ImageSPO2, ImageRR, ImageTEMP, ImagePR}) {
            trend->parentWidget()->resize(kParamManagerScaleColumn + trendWidth, kParamManagerStripHeight);
            trend->resize(trendWidth, kParamManagerStripHeight);
        }
        // The first layout runs before the drawer exists, hence the null test. A disabled Panel6
        // means a record is still loading, and its last block will draw at the new width.
        if (m_Drawer && Panel6->isEnabled() && HasList()) m_Drawer->DrawTrends(ScrollBar1->value());
    }
}

QString TFrmParamManager::MonitorDotsText(int seconds, const QString& minute, const QString& second) {
    // 125 gives two minutes and five seconds, 120 just the minutes and 45 just the seconds. Zero
    // or less gives an empty text.
    if (seconds <= 0) return {};
    QString text;
    if (seconds / 60 > 0) text += QString::number(seconds / 60) + minute;
    if (seconds % 60 > 0) text += QString::number(seconds % 60) + second;
    return text;
}

// Moves a label's text by seconds, which may be negative. "23:59:30" moved by 60 is 86430 seconds,
// past the 86400 of a day, so it is written with a date. Moving that text back by 60 takes the
// second branch and gives "23:59:30" again. A text neither branch can read counts as zero.
QString TFrmParamManager::MovedTimeText(const QString& text, int seconds) {
    // The labels count in whole seconds of the time of day; past midnight
    // the value carries a day and prints with its date.
    long long total = 0;
    TDateTime value = 0;
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    if (time.isValid())
        total = time.msecsSinceStartOfDay() / 1000;
    else if (TextToDateTime(text.trimmed(), value))
        total = std::llround(value * 86400.0);
    total += seconds;
    if (total >= 0 && total < 86400)
        return QTime(0, 0).addSecs(static_cast<int>(total)).toString(QStringLiteral("hh:mm:ss"));
    return DateTimeToText(static_cast<double>(total) / 86400.0);
}

void TFrmParamManager::UpdateTimeLabels() {
    // Each label is built from the text of the one before, so the loop must run upwards and label
    // 0 must be set first.
    for (int i = 1; i < kLabels; ++i)
        LabelTime[static_cast<size_t>(i)]->setText(
            MovedTimeText(LabelTime[static_cast<size_t>(i - 1)]->text(), kLabelSeconds));
}

bool TFrmParamManager::SendMessage(const QByteArray& bytes) {
    if (m_SocketClient && m_SocketClient->Send(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                               static_cast<int>(bytes.size())))
        return true;
    KV_LOG_WARN("TFrmParamManager", "request 2/10/%d not sent (no link)",
                bytes.size() > 2 ? bytes.at(2) : -1);
    return false;
}

void TFrmParamManager::Refresh() {
    Query(0, QString());
}

// The request is 2, 10, 0 and the mode, then the filter as UTF-16 with neither a length nor an end
// mark. A filter of two characters makes 8 bytes, an empty one leaves 4.
void TFrmParamManager::Query(int mode, const QString& filter) {
    m_Filter = filter;
    m_QueryMode = mode;
    QByteArray bytes;
    bytes.append(char(2)).append(char(10)).append(char(0)).append(static_cast<char>(mode));
    if (!filter.isEmpty())
        bytes.append(reinterpret_cast<const char*>(filter.utf16()),
                     static_cast<qsizetype>(filter.size() * 2));
    (void)SendMessage(bytes);  // a request not sent is logged there
}

bool TFrmParamManager::RequestDocumentTable(int tableId, std::int32_t key) {
    QByteArray bytes(10, '\0');
    bytes[0] = 2;
    bytes[1] = 10;
    bytes[2] = 1;
    bytes[3] = static_cast<char>(tableId);
    // The key goes low byte first: 1000 is 0x3E8 and becomes E8 03 00 00 in bytes 4 to 7. The
    // unsigned copy keeps the shifts well defined for a negative key. Bytes 8 and 9 stay zero.
    const auto k = static_cast<std::uint32_t>(key);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((k >> (8 * i)) & 0xFF);
    return SendMessage(bytes);
}

bool TFrmParamManager::SaveDocumentTable(int tableId, TClientDataSet* dataSet) {
    if (!dataSet) return false;
    QByteArray bytes;
    bytes.append(char(2)).append(char(10)).append(char(2)).append(static_cast<char>(tableId));
    try {
        // No changes to pack counts as success, and nothing is sent.
        if (!AppendPackedChangeSet(bytes, *dataSet)) return true;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParamManager::SaveDocumentTable", "table %d: %s", tableId, e.what());
        return false;
    }
    (void)SendMessage(bytes);  // a change set not sent is logged there
    // True does not mean stored: the server's answer comes later in ReceiveSaveResult. False means
    // there was no dataset or packing it failed.
    return true;
}

TRecordTableCallbacks TFrmParamManager::TableCallbacks() {
    // Both calls capture this form, so whoever keeps them must not use them after the form is
    // gone.
    return {[this](int t, std::int32_t k) { return RequestDocumentTable(t, k); },
            [this](int t, TClientDataSet* d) { return SaveDocumentTable(t, d); }};
}

void TFrmParamManager::ReceiveServerData(const MemNode* message) {
    if (message) ReceiveServerData(message->buffer, message->use_size);
}

void TFrmParamManager::ReceiveServerData(const unsigned char* data, int length) {
    // The handlers read the table number in byte 3 without a test, so shorter replies stop here.
    if (!data || length < 4) return;
    try {
        switch (data[2]) {
            case 0:
                ReceiveList(data, length);
                break;
            case 1:
                ReceiveDocumentTable(data, length);
                break;
            case 2:
                ReceiveSaveResult(data, length);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // A broken reply loses nothing else; the list is usable again.
        KV_LOG_ERROR("TFrmParamManager::ReceiveServerData", "reply 2/10/%d refused: %s", data[2], e.what());
        Panel6->setEnabled(true);
    }
}

bool TFrmParamManager::HasList() const {
    return m_CdsSearchDocument->Active() && !m_CdsSearchDocument->IsEmpty();
}

// Reads the dataset's current record, which follows the grid's selection. No list or an unknown
// field gives an empty text.
QString TFrmParamManager::ListText(const QString& field) const {
    if (!HasList()) return {};
    TField* f = m_CdsSearchDocument->FindField(field);
    return f ? f->AsString() : QString();
}

void TFrmParamManager::ShowList() {
    // The record number is taken before the model is loaded again, so the same row can be selected
    // afterwards.
    const int row = m_CdsSearchDocument->RecNo() - 1;
    // Selecting the row below must not start a load. A caller that wants one starts it itself, as
    // ReceiveList does and CopyBackToList does not.
    m_ScrollAttached = false;
    m_ListModel->Load(m_CdsSearchDocument.get());
    if (row >= 0) DBGrid1->selectRow(row);
    m_ScrollAttached = true;
}

void TFrmParamManager::ReceiveList(const unsigned char* data, int length) {
    m_ScrollAttached = false;
    ParamManagerUnpack(*m_CdsSearchDocument, data, length, 4);
    m_CdsSearchDocument->First();
    ShowList();
    // A new list is usable even when the last record's data never came.
    Panel6->setEnabled(true);
    // The selection in ShowList was silent, so the load of the first record is started here.
    CdsSearchDocumentAfterScroll();
}

void TFrmParamManager::CdsSearchDocumentAfterScroll() {
    // Each row change starts the wait anew. Running quickly down ten rows requests just the record
    // on which the selection rests for kLoadDelayMs.
    Timer1->stop();
    Timer1->start();
}

void TFrmParamManager::Timer1Timer() {
    // The timer repeats by default, so it is stopped here to load the record once.
    Timer1->stop();
    // The list stays locked until the last data block, so that the selection cannot move to
    // another record while this one's blocks are being gathered.
    Panel6->setEnabled(false);
    const QString docId = ListText(QStringLiteral("doc_id"));
    if (docId.isEmpty()) {
        Panel6->setEnabled(true);
        return;
    }
    try {
        m_Document->SetDocId(docId);
        m_Document->SetPatientId(ListText(QStringLiteral("p_id")));
        // The document's bed number comes from net_id; the bed_no column is a separate value that
        // is edited and copied back as text.
        m_Document->SetBedNo(ListText(QStringLiteral("net_id")).toInt());
        m_Document->CdsParamDocument()->Close();
        // ParamManagerAppendRows needs this dataset closed: the first block then replaces what was
        // there. Left open, the new record's rows would be added behind the old record's.
        m_Document->CdsParamData()->Close();
        const auto key = static_cast<std::int32_t>(docId.toLongLong());
        // Requests not sent are logged by SendMessage.
        (void)RequestDocumentTable(TParamDocument::kTableDocument, key);
        (void)RequestDocumentTable(TParamDocument::kTableData, key);
        const int dots = ListText(QStringLiteral("monitor_dots")).toInt();
        // With signals on, the new range or value could call ScrollBar1Change, which would draw
        // old trends and shift the time label. The last position is therefore reset by hand.
        const QSignalBlocker quiet(ScrollBar1);
        // 500 seconds give positions 0 to 300, so the last position still has 200 seconds to show.
        // A record of 150 seconds keeps the range 0 to 150.
        ScrollBar1->setRange(0, dots < 201 ? dots : dots - 200);
        ScrollBar1->setValue(0);
        m_LastScrollPos = 0;
        TField* start = m_CdsSearchDocument->FindField(QStringLiteral("start_time"));
        if (start && !start->IsNull())
            LabelTime[0]->setText(
                DateTimeToQDateTime(start->AsDateTime()).time().toString(QStringLiteral("hh:mm:ss")));
        UpdateTimeLabels();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmParamManager::Timer1Timer", "record %s: %s", docId.toUtf8().constData(), e.what());
    }
}

void TFrmParamManager::ReceiveDocumentTable(const unsigned char* data, int length) {
    const int table = data[3];
    switch (table) {
        case TParamDocument::kTableDocument: {
            TClientDataSet* records = m_Document->CdsParamDocument();
            ParamManagerUnpack(*records, data, length, 4);
            TField* start = records->IsEmpty() ? nullptr : records->FindField(QStringLiteral("start_time"));
            if (start) m_Document->SetStartTime(start->AsDateTime());
            break;
        }
        case TParamDocument::kTableData: {
            // Byte 4 is read below as the last-block mark, and the packed rows start at byte 5.
            if (length < 5) return;
            TClientDataSet block;
            ParamManagerUnpack(block, data, length, 5);
            {
                // The block is unpacked before the lock is taken, so the lock covers just the
                // append to the shared data.
                KV_AUTOLOCK(m_Document->Lock());
                ParamManagerAppendRows(*m_Document->CdsParamData(), block);
            }
            // Blocks marked 0 are just gathered. The trends are loaded once, when the nonzero mark
            // says the record is complete, and drawn from position 0, where Timer1Timer put the
            // scroll bar.
            if (data[4] != 0) {
                Panel6->setEnabled(true);
                m_Drawer->LoadTrends();
                m_Drawer->DrawTrends(0);
            }
            break;
        }
        case TParamDocument::kTableBpList:
            ParamManagerUnpack(*m_Document->CdsParamBpList(), data, length, 4);
            break;
        case TParamDocument::kTableWarn:
            ParamManagerUnpack(*m_Document->CdsParamWarn(), data, length, 4);
            break;
        default:
            break;
    }
}

void TFrmParamManager::ScrollBar1Change(int position) {
    if (!HasList()) return;
    m_Drawer->DrawTrends(position);
    // The label moves by the difference from the last position: going from 60 to 180 adds 120
    // seconds. The last position must be stored after this, or the difference would be zero.
    LabelTime[0]->setText(MovedTimeText(LabelTime[0]->text(), position - m_LastScrollPos));
    UpdateTimeLabels();
    m_LastScrollPos = position;
}

void TFrmParamManager::OpenRecord(QToolButton* image, int page) {
    if (!m_Document || !HasList()) return;
    // If the opener runs its own event loop, a second click on this button cannot open the record
    // again until it returns.
    image->setEnabled(false);
    // The tag tells the opener which page to show: 0 from the edit button, 1 from the alarm
    // button. It must be set before the call.
    m_Document->SetTag(page);
    if (OnOpenDocument) OnOpenDocument(m_Document.get());
    image->setEnabled(true);
}

void TFrmParamManager::Image4Click() {
    OpenRecord(Image4, 0);
}

void TFrmParamManager::Image1Click() {
    OpenRecord(Image1, 1);
}

void TFrmParamManager::ReceiveSaveResult(const unsigned char* data, int length) {
    // Byte 4 is the result, and 1 is the one value taken as success.
    if (length < 5 || data[4] != 1) {
        ShowError(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
        return;
    }
    // After the document table was saved it is fetched again, so the form's copy is replaced by
    // the server's.
    if (data[3] == TParamDocument::kTableDocument)
        (void)RequestDocumentTable(
            TParamDocument::kTableDocument,  // logged by SendMessage
            static_cast<std::int32_t>(ListText(QStringLiteral("doc_id")).toLongLong()));
    m_Document->SetPendingSaves(m_Document->PendingSaves() - 1);
    // The count is kept in the document because a record can take several saves. With two pending,
    // the first good reply leaves 1 and shows nothing, and the second leaves 0 and reports
    // success.
    if (m_Document->PendingSaves() <= 0)
        ShowInfo(GetText(QStringLiteral("SaveOk"), QStringLiteral("保存成功")));
    // The fetch above is answered later, so this copies the values the document holds now.
    CopyBackToList();
}

void TFrmParamManager::CopyBackToList() {
    TClientDataSet* records = m_Document->CdsParamDocument();
    // Without a current list record or a loaded document record there is nothing to copy from or
    // to.
    if (!HasList() || !records->Active() || records->IsEmpty()) return;
    m_CdsSearchDocument->Edit();
    for (const char* name : {"name", "age", "bed_no", "inpatient_id", "outpatient_id"}) {
        TField* to = m_CdsSearchDocument->FindField(QString::fromLatin1(name));
        TField* from = records->FindField(QString::fromLatin1(name));
        // Values are compared as text and written only when they differ; a field missing on either
        // side is passed over.
        if (to && from && to->AsString() != from->AsString()) to->SetAsString(from->AsString());
    }
    m_CdsSearchDocument->Post();
    // The grid shows the model's contents, so it is loaded again. The row stays selected and the
    // trends are not fetched anew.
    ShowList();
}
