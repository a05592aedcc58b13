/*
 * Shows the saved rows in a read-only grid and hands the chosen one back through a callback.
 * SetDataSet must run before the dialog is shown, since it supplies both the rows and the
 * callback. The dataset stays the caller's, and its current record is how the choice is passed on:
 * img3Click moves it, runs the callback and closes with 1, while the back button closes with 0 and
 * leaves the record alone.
 */
#include "uTFrmThreeAnalyseRecord.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "uClientDataSet.h"
#include "uDataSetTableModel.h"

TTFrmThreeAnalyseRecord::TTFrmThreeAnalyseRecord(QWidget* owner)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TFrmThreeAnalyseRecord"));
    setWindowTitle(QStringLiteral("分析记录"));
    DialogBaseFormCreate();
    auto* root = new QVBoxLayout(this);
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("PanelTop"));
    auto* topLine = new QHBoxLayout(top);
    auto* caption = new QLabel(QStringLiteral("分析记录"), top);
    caption->setObjectName(QStringLiteral("LabelTitle"));
    topLine->addWidget(caption);
    root->addWidget(top);
    m_Model = new TDataSetTableModel({{QStringLiteral("operator_name"), QStringLiteral("分析医师"), true, 112},
                                      {QStringLiteral("saveTime"), QStringLiteral("保存时间"), true, 165},
                                      {QStringLiteral("fhr_no"), QStringLiteral("第N胎心率"), true, 109},
                                      {QStringLiteral("type"), QStringLiteral("分析类型"), true, 146},
                                      {QStringLiteral("diagnose"), QStringLiteral("诊断"), true, 245}},
                                     this);
    // The grid shows a word in place of the stored number; a null type gives an empty cell.
    m_Model->SetGetText(QStringLiteral("type"),
                        [](TField& field) { return field.IsNull() ? QString() : TypeText(field.AsString()); });
    m_Model->SetReadOnly(true);
    m_Model->SetAlignment(Qt::AlignCenter);
    dbgrd1 = MakeDataSetGrid(this, "dbgrd1", m_Model);
    m_Model->ApplyColumns(dbgrd1);
    root->addWidget(dbgrd1, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    img3 = new QPushButton(QStringLiteral("查看记录"), this);
    img3->setObjectName(QStringLiteral("img3"));
    imgBack = new QPushButton(QStringLiteral("返 回"), this);
    imgBack->setObjectName(QStringLiteral("imgBack"));
    bar->addWidget(img3);
    bar->addWidget(imgBack);
    root->addLayout(bar);
    connect(img3, &QPushButton::clicked, this, [this] { img3Click(); });
    connect(imgBack, &QPushButton::clicked, this, [this] { CloseModal(0); });
    resize(820, 420);
    // Comes after resize because rect() must have its final size. With the owner's centre at (600,
    // 400) and this 820 by 420 window's own centre at (409, 209), the corner goes to (191, 191).
    if (owner) move(owner->geometry().center() - rect().center());
}

// An empty type stays empty. The stored 1 (FIGO) and 2 (CST/OCT) share one text.
QString TTFrmThreeAnalyseRecord::TypeText(const QString& stored) {
    if (stored.trimmed().isEmpty()) return {};
    return stored.trimmed() == QLatin1String("0") ? QStringLiteral("NST") : QStringLiteral("CST/OCT");
}

// A closed dataset is shown as an empty list; the pointer is kept, so img3Click checks again that
// it is open.
void TTFrmThreeAnalyseRecord::SetDataSet(TClientDataSet* dataSet, std::function<void()> load) {
    m_DataSet = dataSet;
    m_Load = std::move(load);
    m_Model->Load(m_DataSet && m_DataSet->Active() ? m_DataSet : nullptr);
}

void TTFrmThreeAnalyseRecord::img3Click() {
    if (!m_DataSet || !m_DataSet->Active() || m_DataSet->IsEmpty()) return;
    // Without a selected cell the first row is used.
    const int row = dbgrd1->currentIndex().isValid() ? dbgrd1->currentIndex().row() : 0;
    // Grid rows count from 0 and record numbers from 1, so row 4 is record 5. The move must
    // precede the callback, which reads the current record.
    m_DataSet->SetRecNo(row + 1);
    if (m_Load) m_Load();
    CloseModal(1);
}
