/*
 * Shows and edits the partogram of one bed document: a chart with entered points, a table of
 * hourly observations under it, and a header with patient data and measurements. SetBedDocument
 * takes three datasets from the document, PrepareDatasets gives empty ones their starting rows,
 * and table, chart and header are then filled from them. A right-click on the chart leads to
 * adding or removing points, and a click in the table opens a panel that writes one hour's column.
 * Both change the datasets at once; ButtonSaveClick later hands the changes to the handler set by
 * SetDatasetSaveEvent. ButtonReturnClick lets go of the datasets before it closes the window.
 */
#include "uPartogram.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uDataSetTableModel.h"
#include "uLog.h"
#include "uRecordDates.h"

namespace {

constexpr int kHeaderHeight = 64;
// The entry panel is also 265 high and opens at the table's top edge, so it covers the table's
// full height. Change both numbers together.
constexpr int kTableHeight = 265;
constexpr int kBottomHeight = 52;
// DBGrid1CellClick also divides by this width to place the entry panel, so the grid columns must
// really be this wide.
constexpr int kColumnWidth = 88;
// One table column for each hour, bound to the dataset fields t0 to t23.
constexpr int kHours = 24;
// The row order is a contract: PrepareDatasets creates the rows in the order of kRowTexts, while
// DBGrid1CellClick and SpeedButtonConfirmClick find them again by position alone. A new or moved
// row needs a change in all of these places.
constexpr int kObservationRows = 8;
// Language texts are looked up under this name, and log lines carry it. The object name set in the
// constructor has no leading T, so the two are not interchangeable.
const char* const kFormName = "TFrmPartogram";

// The observation rows: language key and default text of the description.
const std::pair<const char*, const char*> kRowTexts[kObservationRows] = {
    {"time", "时间"},           {"blood_pressure", "血压"}, {"contraction", "宫缩"}, {"fetal_heart", "胎心"},
    {"fetal_membrane", "胎膜"}, {"amniotic_fluid", "羊水"}, {"method", "处理"},      {"signature", "签名"},
};

// Returns the widget with its own type, so that creating, naming and assigning it to a member fit
// in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The size is fixed here at once, because BuildHeader reads the label's right edge to place the
// next control.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Gives eight characters, such as 07:05:09, which just fits the length limit of Edit2.
QString TimeOfDayText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// A null dataset, an unknown field and a null value all come back as an empty string, so callers
// need no checks of their own.
QString FieldText(TClientDataSet* ds, const QString& name) {
    TField* f = ds ? ds->FindField(name) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

}  // namespace

// ---------------------------------------------------------------------------
// The chart image

TPartogramImage::TPartogramImage(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports mouse moves only while a button is held, and OnMouseMove would
    // not follow a hovering pointer.
    setMouseTracking(true);
    // Qt no longer erases the background with this attribute, so paintEvent has to cover the whole
    // dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPartogramImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The white fill covers what the picture does not reach: there may be no picture yet, or it
    // may be smaller than the widget.
    painter.fillRect(dirty, Qt::white);
    // The same rectangle serves as source and position, so the picture is drawn unscaled and one
    // widget pixel is one picture pixel. Click positions can therefore be used as picture
    // coordinates.
    if (!m_Picture.isNull()) painter.drawImage(dirty.topLeft(), m_Picture, dirty);
}

void TPartogramImage::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) OnMouseDown(event->button(), event->position().toPoint());
}

void TPartogramImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove(event->position().toPoint());
}

// ---------------------------------------------------------------------------
// Building

TFrmPartogram::TFrmPartogram(QWidget* owner) : TClientBaseForm(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmPartogram"));
    setWindowTitle(QStringLiteral("产程图"));
    ClientBaseFormCreate();
    BuildControls();
    RegisterTexts();
    // FormCreate passes the form itself to MakePrintPreview, so it runs after the controls have
    // been built.
    FormCreate();
}

TFrmPartogram::~TFrmPartogram() = default;

QString TFrmPartogram::Text(const char* key, const char* defaultText) {
    return GetLanguageText(QString::fromLatin1(kFormName), QString::fromUtf8(key), QString::fromUtf8(defaultText));
}

QString TFrmPartogram::PointText(int type) {
    switch (type) {
        case Partogram::ptDilatation: return Text("dilatation_of_cervix", "宫口开张");
        case Partogram::ptDescent: return Text("head_presentation", "先露下降");
        // Stands for ptBirth, but any other type number gets this text too.
        default: return Text("childbirth", "胎儿娩出");
    }
}

// Looks up each text once with its default and drops the result; what counts is the lookup itself.
// A key added elsewhere in the form belongs in this list as well, with the same default.
void TFrmPartogram::RegisterTexts() {
    const std::pair<const char*, const char*> keys[] = {
        {"out_of_range", "超出范围，请重新输入！"},
        {"out_of_range(hour)", "超出范围，请重新输入(1-9小时)！"},
        {"out_of_range(centimeter)", "超出范围，请重新输入(3-6厘米)！"},
        {"data_error", "数据错误！"},
        {"edit_failed", "编辑失败！"},
        {"save_failed", "保存失败！"},
        {"CantFoundPrinter", "检查是否安装了打印机"},
        {"dilatation_of_cervix", "宫口开张"},
        {"head_presentation", "先露下降"},
        {"childbirth", "胎儿娩出"},
        {"document_id", "档案号"},
        {"name", "姓名"},
        {"age", "年龄"},
        {"gp", "G/P"},
        {"due_date", "预产期"},
        {"pregnant_week", "孕周"},
        {"bed_id", "床号"},
        {"inpatient_id", "住院号"},
        {"begin_time", "产程开始时间"},
    };
    for (const auto& [key, text] : keys) Text(key, text);
    for (const auto& [key, text] : kRowTexts) Text(key, text);
}

void TFrmPartogram::FormCreate() {
    // The window takes the full width of the primary screen and a fixed height, then is centred.
    // The resize must come first, because rect() supplies the size for the centring. Without a
    // screen the size from BuildControls stays.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(screen->geometry().width(), 628);
        move(screen->geometry().center() - rect().center());
    }
    m_Report = TReportRenderers::Create(QStringLiteral("PrintFrxReport"));
    // The preview can be null, hence the check. Its print command runs the same method as the
    // print button.
    m_PrintView = MakePrintPreview(*this);
    if (m_PrintView) {
        m_PrintView->OnPrint = [this] { ButtonPrintClick(); };
    }
}

void TFrmPartogram::BuildControls() {
    // The panels do not exist yet, although resizeEvent uses them. This works because the window
    // is still hidden: Qt holds the resize event back until the window is shown, and by then
    // everything is built.
    resize(1052, 628);
    BuildHeader();
    BuildChart();
    BuildTable();

    Panel2 = Named(new QWidget(this), "Panel2");
    Memo1 = Named(new QPlainTextEdit(Panel2), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("1. 阴查      2. 人工破膜      3. 吸氧\n4. 滴催      5. 宫颈封闭      6. 肛查      7. 剖宫产"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setGeometry(4, 2, 520, kBottomHeight - 4);
    ButtonSave = Named(new QPushButton(QStringLiteral("保存"), Panel2), "ButtonSave");
    ButtonPrintView = Named(new QPushButton(QStringLiteral("打印预览"), Panel2), "ButtonPrintView");
    ButtonPrint = Named(new QPushButton(QStringLiteral("打印"), Panel2), "ButtonPrint");
    ButtonReturn = Named(new QPushButton(QStringLiteral("返回"), Panel2), "ButtonReturn");
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(ButtonPrintView, &QPushButton::clicked, this, [this] { ButtonPrintViewClick(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
    connect(ButtonReturn, &QPushButton::clicked, this, [this] { ButtonReturnClick(); });

    BuildEntryPanel();

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    // Takes a pointer to a member function, so each menu entry needs only a name, a text and its
    // handler. The signal's checked argument is dropped on the way.
    auto item = [this](const char* name, const char* text, void (TFrmPartogram::*handler)()) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    MenuItem1 = item("MenuItem1", "宫口开张", &TFrmPartogram::MenuItem1Click);
    MenuItem2 = item("MenuItem2", "先露下降", &TFrmPartogram::MenuItem2Click);
    MenuItem3 = item("MenuItem3", "胎儿娩出", &TFrmPartogram::MenuItem3Click);
    PopupMenu1->addSeparator();
    MenuItem5 = item("MenuItem5", "撤销（宫口）", &TFrmPartogram::MenuItem5Click);
    MenuItem6 = item("MenuItem6", "撤销（先露）", &TFrmPartogram::MenuItem6Click);
    MenuItem7 = item("MenuItem7", "撤销（胎娩）", &TFrmPartogram::MenuItem7Click);
    PopupMenu1->addSeparator();
    MenuItem9 = item("MenuItem9", "返回", &TFrmPartogram::ButtonReturnClick);
    // Which entries apply depends on the points present, so they are worked out again each time
    // the menu opens.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });

    // The property selects the rule in eventFilter, so a further numeric field only needs to be
    // added to this list.
    for (QLineEdit* e : {Edit3, Edit4, Edit15, Edit14, Edit16, Edit17, Edit18}) {
        e->setProperty("keyFilter", QStringLiteral("editKeyPress"));
        e->installEventFilter(this);
    }
    // These fields are filled by the program or by choosing from a list, not by typing. An
    // editable combo box takes its keys through its inner line edit, so the filter goes on both.
    // ComboBox4, the signature, is left out and can be typed into.
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, ComboBox1, ComboBox2, ComboBox3,
                                                      ComboBox1->lineEdit(), ComboBox2->lineEdit(),
                                                      ComboBox3->lineEdit()}) {
        w->setProperty("keyFilter", QStringLiteral("StopKeyDown"));
        w->installEventFilter(this);
    }
    // Installed after the chart, table and entry panel are built, since the filter redraws the
    // chart when Panel3 changes size.
    Panel3->installEventFilter(this);
}

void TFrmPartogram::BuildHeader() {
    Panel5 = Named(new QWidget(this), "Panel5");
    Label9 = Named(new QLabel(Panel5), "Label9");
    // The positions of the labels and pickers in this row are provisional; ShowDocumentInfo lines
    // them up again once the text widths are known.
    Label9->move(4, 6);
    DateTimePicker1 = Named(new QDateEdit(Panel5), "DateTimePicker1");
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setGeometry(300, 2, 110, 24);
    Label51 = Named(new QLabel(Panel5), "Label51");
    Label51->move(410, 6);
    DateTimePicker2 = Named(new QTimeEdit(Panel5), "DateTimePicker2");
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker2->setGeometry(700, 2, 100, 24);

    Caption(Panel5, QStringLiteral("骨盆外测量"), 4, 38);
    int x = 90;
    // Places caption, edit and unit from left to right and moves x along for the next call, so the
    // call order is the screen order. If a caption ends at 150, the edit starts at 154 and its
    // unit at 208.
    auto measurement = [&](const char* name, const char* caption) {
        x = Caption(Panel5, QString::fromUtf8(caption), x, 38)->geometry().right() + 4;
        auto* edit = Named(new QLineEdit(Panel5), name);
        edit->setAlignment(Qt::AlignRight);
        edit->setMaxLength(5);
        edit->setGeometry(x, 34, 50, 24);
        x = Caption(Panel5, QStringLiteral("厘米"), x + 54, 38)->geometry().right() + 16;
        return edit;
    };
    Edit14 = measurement("Edit14", "骼棘间径");
    Edit16 = measurement("Edit16", "骼嵴间径");
    Edit17 = measurement("Edit17", "骶耻间径");
    Edit18 = measurement("Edit18", "坐骨结节");
}

void TFrmPartogram::BuildChart() {
    Panel3 = Named(new QWidget(this), "Panel3");
    Image1 = Named(new TPartogramImage(Panel3), "Image1");
    Image1->OnMouseDown = [this](Qt::MouseButton button, QPoint pos) { Image1MouseDown(button, pos); };
    Image1->OnMouseMove = [this](QPoint pos) { Image1MouseMove(pos); };

    // Line breaks between the parts make the text run downwards. adjustSize comes first because
    // the height it finds is kept, while the width is fixed at 16.
    auto column = [this](const QStringList& parts, int x, const char* name) {
        auto* label = Named(new QLabel(parts.join(QLatin1Char('\n')), Panel3), name);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->adjustSize();
        label->setGeometry(x, 30, 16, label->height());
    };
    column({QStringLiteral("宫"), QStringLiteral("口"), QStringLiteral("开"), QStringLiteral("张"), QStringLiteral("cm"),
            QStringLiteral("用"), QStringLiteral("红"), QStringLiteral("O"), QStringLiteral("标"), QStringLiteral("记")},
           0, "LabelDilatation");
    column({QStringLiteral("胎"), QStringLiteral("儿"), QStringLiteral("娩"), QStringLiteral("出"), QStringLiteral("用"),
            QStringLiteral("Θ"), QStringLiteral("标"), QStringLiteral("记")},
           18, "LabelBirth");
    const char* names[] = {"Label33", "Label34", "Label35", "Label36", "Label40",
                           "Label42", "Label47", "Label48", "Label49", "Label50"};
    const char* chars[] = {"先", "露", "下", "降", "cm", "用", "蓝", "X", "标", "记"};
    for (int i = 0; i < 10; ++i) {
        auto* label = Named(new QLabel(QString::fromUtf8(chars[i]), Panel3), names[i]);
        // 1032 is the build width 1052 less 20. resizeEvent and ShowDocumentInfo later keep the
        // same distance from the right edge and leave the vertical position alone.
        label->move(1032, 30 + i * 16);
        label->adjustSize();
        RightLabels.push_back(label);
    }

    Panel4 = Named(new QWidget(Panel3), "Panel4");
    // A child widget is transparent by default; without its own background the chart would show
    // through the readout.
    Panel4->setAutoFillBackground(true);
    QPalette palette = Panel4->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 225));
    Panel4->setPalette(palette);
    Panel4->setGeometry(0, 0, 90, 54);
    Label6 = Named(new QLabel(Panel4), "Label6");
    Label7 = Named(new QLabel(Panel4), "Label7");
    Label8 = Named(new QLabel(Panel4), "Label8");
    Label6->setGeometry(4, 2, 84, 16);
    Label7->setGeometry(4, 18, 84, 16);
    Label8->setGeometry(4, 34, 84, 16);
    Panel4->hide();
}

void TFrmPartogram::BuildTable() {
    std::vector<TDataSetTableModel::TColumn> columns;
    // The description takes column 0, so hour h sits in column h + 1. DBGrid1CellClick undoes this
    // shift by subtracting one.
    columns.push_back({QStringLiteral("description"), QStringLiteral("产程时间"), true, kColumnWidth, true});
    for (int h = 0; h < kHours; ++h)
        columns.push_back({QStringLiteral("t%1").arg(h), QString::number(h), true, kColumnWidth, true});
    m_TimeModel = new TDataSetTableModel(std::move(columns), this);
    // The grid is for display: values change through the entry panel, which writes the dataset and
    // reloads the model.
    m_TimeModel->SetReadOnly(true);
    DBGrid1 = Named(new QTableView(this), "DBGrid1");
    DBGrid1->setModel(m_TimeModel);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->verticalHeader()->hide();
    m_TimeModel->ApplyColumns(DBGrid1);
    m_TimeModel->BindView(DBGrid1);
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex& index) { DBGrid1CellClick(index.column()); });
    // A click on a column header opens the entry panel for that hour, just like a click on a cell.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { DBGrid1CellClick(column); });
    // In a Qt scroll area the mouse events go to the viewport and not to the view, so tracking and
    // filter must be set there.
    DBGrid1->viewport()->setMouseTracking(true);
    DBGrid1->viewport()->installEventFilter(this);
}

void TFrmPartogram::BuildEntryPanel() {
    Panel1 = Named(new QWidget(this), "Panel1");
    Panel1->setAutoFillBackground(true);
    Panel1->resize(273, 265);
    constexpr int kRow = 25;
    // The row number gives the vertical place, 25 pixels a row: row 3 starts at 4 + 3 * 25 = 79. A
    // maxLength of 0 means no limit.
    auto edit = [&](const char* name, const char* caption, int maxLength, int row) {
        Caption(Panel1, QString::fromUtf8(caption), 6, 4 + row * kRow + 4);
        auto* e = Named(new QLineEdit(Panel1), name);
        e->setGeometry(70, 4 + row * kRow, 196, 22);
        if (maxLength > 0) e->setMaxLength(maxLength);
        return e;
    };
    auto combo = [&](const char* name, const char* caption, const QStringList& items, int row) {
        Caption(Panel1, QString::fromUtf8(caption), 6, 4 + row * kRow + 4);
        auto* c = Named(new QComboBox(Panel1), name);
        c->setEditable(true);
        c->addItems(items);
        // Adding items selects the first one, so the choice is taken back; otherwise the field
        // would open with a value nobody entered.
        c->setCurrentIndex(-1);
        c->setEditText(QString());
        c->setGeometry(70, 4 + row * kRow, 196, 22);
        return c;
    };
    Edit2 = edit("Edit2", "检查时间", 8, 0);
    Edit2->setGeometry(70, 4, 84, 22);
    Caption(Panel1, QStringLiteral("当前列"), 160, 8);
    Edit1 = Named(new QLineEdit(Panel1), "Edit1");
    Edit1->setGeometry(216, 4, 50, 22);
    Edit3 = edit("Edit3", "血压", 0, 1);
    Edit4 = edit("Edit4", "宫缩", 0, 2);
    Edit15 = edit("Edit15", "胎心", 3, 3);
    ComboBox1 = combo("ComboBox1", "胎膜", {QStringLiteral("已破"), QStringLiteral("未破")}, 4);
    ComboBox3 = combo("ComboBox3", "羊水",
                      {QStringLiteral("清"), QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("III")}, 5);
    ComboBox4 = combo("ComboBox4", "签名", {}, 6);
    QStringList treatments;
    // The names must come from TreatmentName, because SpeedButtonConfirmClick turns the chosen
    // texts back into numbers by comparing them with it.
    for (int j = 1; j <= 7; ++j) treatments << Partogram::TreatmentName(j);
    ComboBox2 = combo("ComboBox2", "处理", treatments, 7);
    ComboBox2->setGeometry(70, 4 + 7 * kRow, 90, 22);
    ListBox1 = Named(new QListWidget(Panel1), "ListBox1");
    ListBox1->setGeometry(164, 4 + 7 * kRow, 102, 52);
    SpeedButtonConfirm = Named(new QToolButton(Panel1), "SpeedButtonConfirm");
    SpeedButtonCancel = Named(new QToolButton(Panel1), "SpeedButtonCancel");
    SpeedButtonClear = Named(new QToolButton(Panel1), "SpeedButtonClear");
    SpeedButtonConfirm->setText(QStringLiteral("确  认"));
    SpeedButtonCancel->setText(QStringLiteral("取  消"));
    SpeedButtonClear->setText(QStringLiteral("清  空"));
    SpeedButtonConfirm->setGeometry(6, 265 - 30, 80, 26);
    SpeedButtonCancel->setGeometry(96, 265 - 30, 80, 26);
    SpeedButtonClear->setGeometry(186, 265 - 30, 80, 26);
    connect(SpeedButtonConfirm, &QToolButton::clicked, this, [this] { SpeedButtonConfirmClick(); });
    connect(SpeedButtonCancel, &QToolButton::clicked, this, [this] { SpeedButtonCancelClick(); });
    connect(SpeedButtonClear, &QToolButton::clicked, this, [this] { SpeedButtonClearClick(); });
    connect(ComboBox2, qOverload<int>(&QComboBox::activated), this, [this](int index) { ComboBox2Change(index); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    // Stays hidden until DBGrid1CellClick has filled it for an hour.
    Panel1->hide();
}

void TFrmPartogram::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    const int w = width(), h = height();
    Panel5->setGeometry(0, 0, w, kHeaderHeight);
    Panel2->setGeometry(0, h - kBottomHeight, w, kBottomHeight);
    DBGrid1->setGeometry(0, h - kBottomHeight - kTableHeight, w, kTableHeight);
    // Header, table and bottom bar have fixed heights and the chart gets the rest: at a height of
    // 628 that is 628 - 64 - 265 - 52 = 247. In a very low window the rest would be negative, so
    // it stops at 0.
    Panel3->setGeometry(0, kHeaderHeight, w, std::max(0, h - kHeaderHeight - kTableHeight - kBottomHeight));
    for (QLabel* label : RightLabels) label->move(w - 20, label->y());
    int x = w - 4;
    // Placed from the right edge inwards, so the list runs against the reading order. At a width
    // of 1052 the return button lands at 958 and the save button at 688.
    for (QPushButton* b : {ButtonReturn, ButtonPrint, ButtonPrintView, ButtonSave}) {
        x -= 90;
        b->setGeometry(x, 8, 84, 30);
    }
}

// Serves three kinds of watched widgets: the chart panel, the table's viewport and the fields with
// a keyFilter property. Returning true swallows the event, false lets the widget handle it as
// usual.
bool TFrmPartogram::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel3 && event->type() == QEvent::Resize) {
        // Without a document there are no points to draw, for instance after Forget.
        if (m_BedDocument) RedrawChart();
        return false;
    }
    if (watched == DBGrid1->viewport() && event->type() == QEvent::MouseMove) {
        DBGrid1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return false;
    }
    const QString filter = watched->property("keyFilter").toString();
    if (!filter.isEmpty() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Swallows every key press and release, so such a field can still be changed with the
        // mouse or by the program.
        if (filter == QLatin1String("StopKeyDown")) return true;  // StopKeyDown / StopKeyPress
        // editKeyPress: digits, the full stop and backspace.
        auto* key = static_cast<QKeyEvent*>(event);
        // Pasting by key would put a whole text into the field past the check of single
        // characters.
        if (key->matches(QKeySequence::Paste)) return true;
        const QString text = key->text();
        // Arrow keys and modifiers carry no text and must get through, or the cursor could not be
        // moved.
        if (text.isEmpty()) return false;
        const QChar c = text.at(0);
        // isDigit also accepts the digits of other scripts and full-width ones; the limit of 128
        // leaves just 0 to 9.
        if (c.isDigit() && c.unicode() < 128) return false;
        if (c == QLatin1Char('.') || c == QLatin1Char('\b')) return false;
        // Other printable characters are swallowed, while control characters such as Tab and Enter
        // pass, so the focus can still move on.
        return c.isPrint();
    }
    return TClientBaseForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Binding

void TFrmPartogram::SetDatasetSaveEvent(TDatasetSaveEvent event) {
    // An empty handler must not be wrapped: the lambda would count as set, and DoSaveDataSet would
    // call into nothing instead of returning false.
    if (!event) {
        OnSaveDataSet = nullptr;
        return;
    }
    OnSaveDataSet = [event = std::move(event)](std::uint8_t table, TClientDataSet* dataset) {
        return event(table, dataset);
    };
}

// Without a handler the answer is false, which makes ButtonSaveClick stop at the first changed
// table.
bool TFrmPartogram::DoSaveDataSet(std::uint8_t table, TClientDataSet* dataset) {
    return OnSaveDataSet ? OnSaveDataSet(table, dataset) : false;
}

// The datasets are borrowed from the document, which must outlive their use here or be released
// with Forget. A null document just empties the table.
void TFrmPartogram::SetBedDocument(TBedDocument* doc) {
    m_BedDocument = doc;
    m_Partogram = doc ? doc->CdsGraphPartogram() : nullptr;
    m_Time = doc ? doc->CdsGraphPartogramTime() : nullptr;
    m_Points = doc ? doc->CdsGraphPartogramPoint() : nullptr;
    if (!doc) {
        m_TimeModel->Clear();
        return;
    }
    if (PrepareDatasets()) {
        m_TimeModel->Load(m_Time);
        RedrawChart();
        ShowDocumentInfo();
        return;
    }
    KV_LOG_WARN(kFormName, "the partogram datasets of record %s cannot be prepared: the window opens without data",
                FieldText(doc->CdsDocument(), QStringLiteral("doc_id")).toUtf8().constData());
    // Closing them makes the Active() checks in AddPoint, UndoPoint and DBGrid1CellClick turn
    // input away, and ButtonSaveClick reports a failed save instead of writing half-prepared rows.
    for (TClientDataSet* ds : {m_Partogram, m_Time, m_Points})
        if (ds) ds->Close();
    m_TimeModel->Clear();
    RedrawChart();
    ButtonPrint->setEnabled(false);
    ButtonPrintView->setEnabled(false);
}

// Makes sure that there is one partogram row and a full set of observation rows, and creates them
// only where the dataset is empty, so existing records stay untouched. Returns false if a dataset
// is missing, the points are not open or a write throws.
bool TFrmPartogram::PrepareDatasets() {
    TClientDataSet* document = m_BedDocument->CdsDocument();
    try {
        if (!m_Partogram || !m_Time || !m_Points || !m_Points->Active()) return false;
        const QString docId = FieldText(document, QStringLiteral("doc_id"));
        if (m_Partogram->IsEmpty()) {
            m_Partogram->Append();
            m_Partogram->FieldByName(QStringLiteral("doc_id"))->SetAsString(docId);
            for (const char* f : {"interspinal_diameter", "intercristal_diameter", "external_conjugate",
                                  "intertuberal_diameter"})
                m_Partogram->FieldByName(QString::fromLatin1(f))->SetAsString(QString());
            m_Partogram->FieldByName(QStringLiteral("due_date"))
                ->SetAsString(QDate::currentDate().toString(DateFormat()));
            m_Partogram->FieldByName(QStringLiteral("begin_time"))->SetAsString(TimeOfDayText(QTime::currentTime()));
            m_Partogram->Post();
        }
        if (m_Time->IsEmpty()) {
            for (int r = 0; r < kObservationRows; ++r) {
                m_Time->Append();
                m_Time->FieldByName(QStringLiteral("doc_id"))->SetAsString(docId);
                // Numbered from 1 to 8 in the order of kRowTexts.
                m_Time->FieldByName(QStringLiteral("item_id"))->SetAsInteger(r + 1);
                m_Time->FieldByName(QStringLiteral("description"))
                    ->SetAsString(Text(kRowTexts[r].first, kRowTexts[r].second));
                m_Time->Post();
            }
        }
        return true;
    } catch (const std::exception& e) {
        // An exception can leave a row half entered; it is cancelled so that the dataset does not
        // stay in edit mode.
        for (TClientDataSet* ds : {m_Partogram, m_Time})
            if (ds && ds->Active() && ds->State() != dsBrowse) ds->Cancel();
        KV_LOG_WARN(kFormName, "preparing the partogram datasets failed: %s", e.what());
        return false;
    }
}

void TFrmPartogram::ShowDocumentInfo() {
    for (QLabel* label : RightLabels) label->move(width() - 20, label->y());
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    const double happen = RecordDateOf(document, "happen_time");
    const double birthday = RecordDateOf(patient, "birthday");
    const double menses = RecordDateOf(patient, "last_menses");
    // A date of 0 means that it is not known, and the age or the weeks then stay blank rather than
    // being counted from day zero.
    const QString age = happen != 0 && birthday != 0 ? QString::number(Partogram::AgeYears(birthday, happen)) : QString();
    const QString weeks =
        happen != 0 && menses != 0 ? Partogram::GestationText(static_cast<int>(happen - menses)) : QString();
    const QString colon = QStringLiteral("：");
    Label9->setText(Text("document_id", "档案号") + colon + FieldText(document, QStringLiteral("doc_id")) +
                    QStringLiteral("    ") + Text("name", "姓名") + colon + FieldText(patient, QStringLiteral("name")) +
                    QStringLiteral("       ") + Text("age", "年龄") + colon + age + QStringLiteral("   ") +
                    Text("gp", "G/P") + colon + FieldText(document, QStringLiteral("gp")) + QStringLiteral("   ") +
                    Text("due_date", "预产期") + colon);
    // Each control starts where the one before it ends, so a label must have its new text and size
    // before the picker after it is moved.
    Label9->adjustSize();
    DateTimePicker1->move(Label9->width(), DateTimePicker1->y());
    Label51->move(DateTimePicker1->geometry().right() + 1, Label51->y());
    Label51->setText(QStringLiteral(" ") + Text("pregnant_week", "孕周") + colon + weeks + QStringLiteral("   ") +
                     Text("bed_id", "床号") + colon + FieldText(document, QStringLiteral("bed_no")) +
                     QStringLiteral("   ") + Text("inpatient_id", "住院号") + colon +
                     FieldText(patient, QStringLiteral("inpatient_id")) + QStringLiteral("     ") +
                     Text("begin_time", "产程开始时间") + colon);
    Label51->adjustSize();
    DateTimePicker2->move(Label51->geometry().right() + 1, DateTimePicker2->y());
    if (m_Partogram && m_Partogram->Active() && !m_Partogram->IsEmpty()) {
        m_Partogram->First();
        Edit14->setText(FieldText(m_Partogram, QStringLiteral("interspinal_diameter")));
        Edit16->setText(FieldText(m_Partogram, QStringLiteral("intercristal_diameter")));
        Edit17->setText(FieldText(m_Partogram, QStringLiteral("external_conjugate")));
        Edit18->setText(FieldText(m_Partogram, QStringLiteral("intertuberal_diameter")));
        const QString due = FieldText(m_Partogram, QStringLiteral("due_date")).trimmed();
        // The first ten characters are the date, so a time behind it, as in "2024-05-01 00:00:00",
        // does no harm. An unreadable date leaves the picker as it was.
        QDate date = QDate::fromString(due.left(10), DateFormat());
        if (date.isValid()) DateTimePicker1->setDate(date);
        const QString begin = FieldText(m_Partogram, QStringLiteral("begin_time")).trimmed();
        QTime time = QTime::fromString(begin, QStringLiteral("H:mm:ss"));
        // Accepts times stored without seconds: "8:30" fails the first format and fits this one.
        if (!time.isValid()) time = QTime::fromString(begin, QStringLiteral("H:mm"));
        if (time.isValid()) DateTimePicker2->setTime(time);
    }
}

// ---------------------------------------------------------------------------
// Point entry

void TFrmPartogram::Image1MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button != Qt::RightButton) return;
    // The position is kept because the menu entry is chosen later, and AddPoint then needs the
    // place of the right-click, not that of the pointer.
    m_ClickX = pos.x();
    m_ClickY = pos.y();
    if (QMenu* menu = Image1->PopupMenu()) menu->popup(Image1->mapToGlobal(pos));
}

void TFrmPartogram::PopupMenu1Popup() {
    for (QAction* a : {MenuItem5, MenuItem6, MenuItem7}) a->setEnabled(true);
    const std::pair<int, QAction*> undo[] = {
        {Partogram::ptDilatation, MenuItem5}, {Partogram::ptDescent, MenuItem6}, {Partogram::ptBirth, MenuItem7}};
    for (const auto& [type, action] : undo) {
        // Once the points are narrowed to one type, Eof() straight away means that there are none,
        // and so nothing to undo.
        FilterPoints(type);
        if (!m_Points || !m_Points->Active() || m_Points->Eof()) action->setEnabled(false);
    }
    // A birth can be entered once: while one exists its undo entry is enabled, and this entry is
    // disabled in turn.
    MenuItem3->setEnabled(!MenuItem7->isEnabled());
}

// Adds a point of the given type at the last right-click. The checks work in pixels, before the
// position is converted to chart units; a refused point leaves the dataset unchanged.
void TFrmPartogram::AddPoint(int type) {
    if (!m_Points || !m_Points->Active() || !m_BedDocument) return;
    const Partogram::TScreenGeometry g = Geometry();
    const int hw = g.HourWidth();
    const int x = m_ClickX, y = m_ClickY;
    // Narrows the rows to this type, so that Last() finds its latest point and the numbering runs
    // separately for each type.
    FilterPoints(type);
    int order = 1;
    if (!m_Points->Eof()) {
        m_Points->Last();
        order = m_Points->FieldByName(QStringLiteral("order_id"))->AsInteger() + 1;
        if (type != Partogram::ptBirth) {
            ChartToPixel(Partogram::PointX(m_Points), Partogram::PointY(m_Points), m_LastX, m_LastY);
            // Points of one curve must run to the right by at least an hour. With hours 50 pixels
            // wide and the last point at 200, a click at 249 is refused and one at 250 accepted.
            if (x - m_LastX < hw) {
                ShowInfo(Text("out_of_range", "超出范围，请重新输入！"));
                return;
            }
        }
    } else if (type == Partogram::ptDilatation) {
        // Limits for the first dilatation point, from hour 1 to hour 9; the chart has a margin of
        // 50 on the left. At a width of 1300 the right limit is 1200 * 9 / 24 + 50 = 500.
        if (x < hw + 50 || x > (g.Width - 100) * 9 / 24 + 50) {
            ShowInfo(Text("out_of_range(hour)", "超出范围，请重新输入(1-9小时)！"));
            return;
        }
        // Pixels count downwards and centimetres upwards, so the smaller y is the larger opening.
        // At a height of 550 the limits are 225 for 6 cm and 375 for 3 cm.
        if (y < (g.Height - 50) * 4 / 10 + 25 || y > (g.Height - 50) * 7 / 10 + 25) {
            ShowInfo(Text("out_of_range(centimeter)", "超出范围，请重新输入(3-6厘米)！"));
            return;
        }
    }
    const QString docId = FieldText(m_BedDocument->CdsDocument(), QStringLiteral("doc_id"));
    PixelToChart(x, y, m_PointX, m_PointY);
    try {
        m_Points->Append();
        m_Points->FieldByName(QStringLiteral("order_id"))->SetAsInteger(order);
        m_Points->FieldByName(QStringLiteral("doc_id"))->SetAsString(docId);
        m_Points->FieldByName(QStringLiteral("type"))->SetAsString(QString::number(type));
        m_Points->FieldByName(QStringLiteral("description"))->SetAsString(PointText(type));
        m_Points->FieldByName(QStringLiteral("point_x"))->SetAsString(Partogram::FloatText(m_PointX));
        m_Points->FieldByName(QStringLiteral("point_y"))->SetAsString(Partogram::FloatText(m_PointY));
        m_Points->Post();
    } catch (const std::exception& e) {
        // Drops the half-filled row, so that the next Append starts from a clean state.
        if (m_Points->State() != dsBrowse) m_Points->Cancel();
        KV_LOG_WARN(kFormName, "a partogram point cannot be added: %s", e.what());
        ShowInfo(Text("data_error", "数据错误！"));
        return;
    }
    RedrawChart();
}

// Removes the latest point of one type. Taking points away from the end alone keeps the order
// numbers without gaps.
void TFrmPartogram::UndoPoint(int type) {
    if (!m_Points || !m_Points->Active()) return;
    FilterPoints(type);
    if (m_Points->Eof()) return;
    m_Points->Last();
    try {
        m_Points->Delete();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kFormName, "a partogram point cannot be removed: %s", e.what());
    }
    RedrawChart();
}

// ---------------------------------------------------------------------------
// Observation table and entry panel

void TFrmPartogram::DBGrid1CellClick(int column) {
    if (column < 0) return;
    const QModelIndex current = DBGrid1->currentIndex();
    // A header click can come before any cell was chosen; row 0 is used then, otherwise the
    // current row is kept.
    DBGrid1->setCurrentIndex(m_TimeModel->index(current.isValid() ? current.row() : 0, column));
    DBGrid1->setFocus();
    if (column == 0) return;
    // With the panel open, a click in the table just closes it without writing anything; a second
    // click opens it for the new hour.
    if (Panel1->isVisible()) {
        Panel1->hide();
        return;
    }
    if (!m_Time || !m_Time->Active()) return;
    const int hour = column - 1;
    Edit1->setText(QString::number(hour));
    const QString field = QStringLiteral("t%1").arg(hour);
    int r = 0;
    for (m_Time->First(); !m_Time->Eof(); m_Time->Next()) {
        const QString text = FieldText(m_Time, field);
        // The field is chosen by the row's position, counted from 1, and must match the order in
        // which PrepareDatasets created the rows. Further rows are ignored.
        switch (++r) {
            // An hour without a check time is offered the current time, which is stored only on
            // confirming.
            case 1: Edit2->setText(text.isEmpty() ? TimeOfDayText(QTime::currentTime()) : text); break;
            case 2: Edit3->setText(text); break;
            case 3: Edit4->setText(text); break;
            case 4: Edit15->setText(text); break;
            case 5: ComboBox1->setEditText(text); break;
            case 6: ComboBox3->setEditText(text); break;
            case 7:
                ComboBox2->setEditText(QString());
                ListBox1->clear();
                for (int j = 1; j <= 7; ++j)
                    if (text.contains(QChar(u'0' + j))) ListBox1->addItem(Partogram::TreatmentName(j));
                break;
            case 8: ComboBox4->setEditText(text); break;
            default: break;
        }
    }
    // Whole-number division rounds down to a column edge: for a click at 400, 380 / 88 gives 4 and
    // the panel opens at 352.
    int x = ((m_ClickX - 20) / kColumnWidth) * kColumnWidth;
    // The panel is 273 wide, so this limit keeps it inside the right edge of the window.
    if (x > width() - 300) x = width() - 300;
    Panel1->move(x, DBGrid1->y());
    Panel1->show();
    Panel1->raise();
}

void TFrmPartogram::ComboBox2Change(int index) {
    const QString text = index >= 0 ? ComboBox2->itemText(index) : ComboBox2->currentText();
    // A treatment already in the list is not added twice.
    if (text.isEmpty() || !ListBox1->findItems(text, Qt::MatchExactly).isEmpty()) return;
    ListBox1->addItem(text);
}

void TFrmPartogram::ListBox1DblClick() {
    // takeItem hands the item over to the caller, who has to delete it. With no current row it
    // returns null, and deleting null does nothing.
    delete ListBox1->takeItem(ListBox1->currentRow());
}

// Edit1 keeps its value, since it names the hour to write. The dataset changes only on confirming,
// so clearing and then confirming blanks the whole column.
void TFrmPartogram::SpeedButtonClearClick() {
    for (QLineEdit* e : {Edit2, Edit3, Edit4, Edit15}) e->clear();
    for (QComboBox* c : {ComboBox1, ComboBox2, ComboBox3, ComboBox4}) c->setEditText(QString());
    ListBox1->clear();
}

void TFrmPartogram::SpeedButtonCancelClick() {
    Panel1->hide();
}

void TFrmPartogram::SpeedButtonConfirmClick() {
    if (!m_Time || !m_Time->Active()) return;
    // Edit1 was set by DBGrid1CellClick and takes no keys, so it still holds the hour of the
    // opened column.
    const QString field = QStringLiteral("t%1").arg(Edit1->text().trimmed().toInt());
    QString treatments;
    for (int j = 1; j <= 7; ++j)
        if (!ListBox1->findItems(Partogram::TreatmentName(j), Qt::MatchExactly).isEmpty())
            treatments += QString::number(j) + QStringLiteral(",");
    // One value for each observation row, in the order of kRowTexts and of the switch in
    // DBGrid1CellClick.
    const QString values[kObservationRows] = {Edit2->text(),         Edit3->text(),    Edit4->text(),
                                              Edit15->text(),        ComboBox1->currentText(), ComboBox3->currentText(),
                                              treatments,            ComboBox4->currentText()};
    int r = 0;
    try {
        for (m_Time->First(); !m_Time->Eof(); m_Time->Next()) {
            m_Time->Edit();
            m_Time->FieldByName(field)->SetAsString(r < kObservationRows ? values[r] : QString());
            m_Time->Post();
            ++r;
        }
    } catch (const std::exception& e) {
        if (m_Time->State() != dsBrowse) m_Time->Cancel();
        KV_LOG_WARN(kFormName, "the observation column %s cannot be written: %s", field.toUtf8().constData(),
                    e.what());
        // The grid is reloaded after a failure too, so that it shows what the dataset now holds.
        // The panel stays open with the input for another try.
        m_TimeModel->Reload();
        ShowInfo(Text("edit_failed", "编辑失败！"));
        return;
    }
    m_TimeModel->Reload();
    Panel1->hide();
}

// ---------------------------------------------------------------------------
// Save and return

void TFrmPartogram::ButtonSaveClick() {
    if (!m_BedDocument || !m_Partogram) return;
    try {
        // Thrown on purpose, so that a missing row takes the same way as a failed write: log line,
        // message and return.
        if (!m_Partogram->Active() || m_Partogram->IsEmpty()) throw EDataSetError(QStringLiteral("no partogram row"));
        m_Partogram->First();
        m_Partogram->Edit();
        m_Partogram->FieldByName(QStringLiteral("interspinal_diameter"))->SetAsString(Edit14->text());
        m_Partogram->FieldByName(QStringLiteral("intercristal_diameter"))->SetAsString(Edit16->text());
        m_Partogram->FieldByName(QStringLiteral("external_conjugate"))->SetAsString(Edit17->text());
        m_Partogram->FieldByName(QStringLiteral("intertuberal_diameter"))->SetAsString(Edit18->text());
        m_Partogram->FieldByName(QStringLiteral("due_date"))->SetAsString(DateTimePicker1->date().toString(DateFormat()));
        m_Partogram->FieldByName(QStringLiteral("begin_time"))->SetAsString(TimeOfDayText(DateTimePicker2->time()));
        m_Partogram->Post();
    } catch (const std::exception& e) {
        if (m_Partogram->Active() && m_Partogram->State() != dsBrowse) m_Partogram->Cancel();
        KV_LOG_WARN(kFormName, "the partogram row cannot be written: %s", e.what());
        ShowInfo(Text("save_failed", "保存失败！"));
        return;
    }
    // The count of awaited saves starts afresh with each click, before the tables add to it.
    m_BedDocument->ClearPendingSaves();
    const std::pair<std::uint8_t, TClientDataSet*> tables[] = {{27, m_Partogram}, {28, m_Time}, {29, m_Points}};
    for (const auto& [table, dataset] : tables) {
        // Unchanged tables are skipped, so they are neither sent nor counted as pending.
        if (!dataset || dataset->ChangeCount() <= 0) continue;
        m_BedDocument->AddPendingSave();
        // Stops at the first refusal. The refused table and those after it keep their change logs,
        // so the next click offers them again.
        if (!DoSaveDataSet(table, dataset)) return;
        dataset->MergeChangeLog();
    }
}

// Lets go of the document and its datasets. The table model was loaded from one of them, so it is
// cleared as well.
void TFrmPartogram::Forget() {
    m_BedDocument = nullptr;
    m_Partogram = m_Time = m_Points = nullptr;
    m_TimeModel->Clear();
}

void TFrmPartogram::ButtonReturnClick() {
    // Comes before close(), so that nothing triggered by closing still reaches the document's
    // data.
    Forget();
    close();
}

// Shows the window application-modal and waits in an event loop of its own until closeEvent ends
// it. Returns the modal result, or 0 if the form was deleted meanwhile.
int TFrmPartogram::ShowModal() {
    m_ModalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    // The form may be deleted while the loop runs. This pointer then turns null, and no member may
    // be touched after exec() without asking it.
    QPointer<TFrmPartogram> self(this);
    QEventLoop loop;
    // Deleting the form without closing it would otherwise leave the loop running for good.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_Loop = &loop;
    loop.exec();
    // The loop lives on this stack frame, so the member must not point to it once the method
    // returns.
    if (self) m_Loop = nullptr;
    return self ? m_ModalResult : 0;
}

void TFrmPartogram::closeEvent(QCloseEvent* event) {
    TClientBaseForm::closeEvent(event);
    // The loop exists only while ShowModal is waiting; a window shown in another way has nothing
    // to end here.
    if (m_Loop) m_Loop->quit();
}
