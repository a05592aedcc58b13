/*
 * Shows a list of saved analysis results in a grid and lets the user pick one to open. The caller
 * hands over a dataset and a callback through SetDataSet; the dialog runs no query itself. A timer
 * polls the dataset, because its rows can arrive after the dialog is already open, and refills the
 * grid model through DsRecordDataChange. Choosing a record moves the dataset's own cursor to it,
 * runs the callback and closes with 1, while going back closes with 0.
 */
#include "uFrmBaseAnalyseRecord.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "uBaseAnalyseScoring.h"
#include "uClientDataSet.h"
#include "uDataSetTableModel.h"

TFrmBaseAnalyseRecord::TFrmBaseAnalyseRecord(QWidget* owner)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmBaseAnalyseRecord"));
    setWindowTitle(QStringLiteral("分析记录"));
    DialogBaseFormCreate();
    GetText(QStringLiteral("Minute"), QStringLiteral("分"));
    GetText(QStringLiteral("Second"), QStringLiteral("秒"));
    auto* root = new QVBoxLayout(this);
    auto* title = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("分析记录"), this);
    caption->setObjectName(QStringLiteral("LabelTitle"));
    title->addWidget(caption);
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    title->addWidget(LabelInfo, 1);
    root->addLayout(title);
    m_Model = new TDataSetTableModel({{QStringLiteral("operator_name"), QStringLiteral("分析医师")},
                                   {QStringLiteral("analyse_time"), QStringLiteral("分析时间")},
                                   {QStringLiteral("begin_pos"), QStringLiteral("开始时间")},
                                   {QStringLiteral("data_len"), QStringLiteral("分析长度")},
                                   {QStringLiteral("fhr_no"), QStringLiteral("第N胎心率")},
                                   {QStringLiteral("computer_result"), QStringLiteral("电脑评分")},
                                   {QStringLiteral("diagnose"), QStringLiteral("诊断")}},
                                  this);
    // Both columns hold plain integers, so one formatter serves the start and the length. The unit
    // words are looked up on every call, with the Chinese words passed as defaults.
    auto span = [this](TField& field) {
        return BaseAnalyse::SpanText(field.AsInteger(), GetText(QStringLiteral("Minute"), QStringLiteral("分")),
                                     GetText(QStringLiteral("Second"), QStringLiteral("秒")));
    };
    m_Model->SetGetText(QStringLiteral("begin_pos"), span);
    m_Model->SetGetText(QStringLiteral("data_len"), span);
    m_Model->SetReadOnly(true);
    DBGrid1 = MakeDataSetGrid(this, "DBGrid1", m_Model);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(DBGrid1, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    ImageRecord = new QPushButton(QStringLiteral("查看记录"), this);
    ImageRecord->setObjectName(QStringLiteral("ImageRecord"));
    ImageBack = new QPushButton(QStringLiteral("返　回"), this);
    ImageBack->setObjectName(QStringLiteral("ImageBack"));
    bar->addWidget(ImageRecord);
    bar->addWidget(ImageBack);
    root->addLayout(bar);
    connect(ImageRecord, &QPushButton::clicked, this, [this] { ImageRecordClick(); });
    connect(ImageBack, &QPushButton::clicked, this, [this] { CloseModal(0); });
    // The rows arrive with the server's answer after the list opened.
    auto* watch = new QTimer(this);
    watch->setInterval(200);
    // Only the row count is compared, so the grid is not reloaded five times a second while
    // nothing changes. An inactive dataset counts as -1, which keeps it apart from an open one
    // with 0 rows.
    connect(watch, &QTimer::timeout, this, [this] {
        const bool active = m_DataSet && m_DataSet->Active();
        const int rows = active ? m_DataSet->RecordCount() : -1;
        if (rows != m_ShownRows) DsRecordDataChange();
    });
    watch->start();
    resize(760, 420);
    if (owner) move(owner->geometry().center() - rect().center());
}

void TFrmBaseAnalyseRecord::SetInfo(const QString& text) {
    LabelInfo->setText(text);
}

// Loads the grid at once instead of waiting for the next tick. The timer keeps reading this
// pointer, so the dataset must stay alive until another call replaces it.
void TFrmBaseAnalyseRecord::SetDataSet(TClientDataSet* dataSet, std::function<void()> load) {
    m_DataSet = dataSet;
    m_Load = std::move(load);
    DsRecordDataChange();
}

void TFrmBaseAnalyseRecord::DsRecordDataChange() {
    const bool active = m_DataSet && m_DataSet->Active();
    // Must follow the same -1 rule as the timer; otherwise the two would differ on every tick and
    // reload the grid endlessly.
    m_ShownRows = active ? m_DataSet->RecordCount() : -1;
    m_Model->Load(active ? m_DataSet : nullptr);
}

void TFrmBaseAnalyseRecord::ImageRecordClick() {
    if (!m_DataSet || !m_DataSet->Active() || m_DataSet->IsEmpty()) return;
    // With no current cell the first record is taken.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    // Grid rows count from 0 and record numbers from 1, so row 2 becomes record 3. The move
    // precedes m_Load so that the callback finds the chosen record current.
    m_DataSet->SetRecNo(row + 1);
    if (m_Load) m_Load();
    CloseModal(1);
}
