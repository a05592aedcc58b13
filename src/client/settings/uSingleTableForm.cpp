/*
 * Wires one dataset, its model and its grid together, registers them as one table, and gives the
 * usual buttons their handlers by object name. A form adds its buttons with AddButton and ends
 * with FinishCreate, which requests the data.
 */
#include "uSingleTableForm.h"

#include <QTableView>
#include <QToolButton>

#include "uClientDataSet.h"

TSingleTableForm::TSingleTableForm(QWidget* owner, QWidget* parent, TConfigTableTraits traits, TLayout layout)
    : TConfigTableForm(owner, parent, traits),
      m_TableId(layout.TableId),
      m_DataSet(std::make_unique<TClientDataSet>()) {
    m_DataSet->SetName(QString::fromLatin1(layout.DataSetName));
    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QString::fromLatin1(layout.ToolbarName));
    // The columns are moved out of layout here, so layout.Columns must not be read after this
    // line.
    m_Model = new TDataSetTableModel(std::move(layout.Columns), this);
    m_Grid = MakeDataSetGrid(this, layout.GridName, m_Model);
    m_Model->BindView(m_Grid);
    AddTable(m_TableId, m_DataSet.get(), m_Model);
}

TSingleTableForm::~TSingleTableForm() = default;

QToolButton* TSingleTableForm::AddButton(const char* name, const char* caption) {
    QToolButton* button = AddToolButton(m_Toolbar, name, caption);
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("RzToolButtonRefresh")) {
        RzToolButtonRefresh = button;
        connect(button, &QToolButton::clicked, this, &TSingleTableForm::RzToolButtonRefreshClick);
    } else if (n == QLatin1String("RzToolButtonSave")) {
        RzToolButtonSave = button;
        connect(button, &QToolButton::clicked, this, [this] { RzToolButtonSaveClick(); });
    } else if (n == QLatin1String("RzToolButtonClose")) {
        RzToolButtonClose = button;
        connect(button, &QToolButton::clicked, this, &TSingleTableForm::RzToolButtonCloseClick);
    }
    return button;
}

void TSingleTableForm::FinishCreate() {
    ClientBaseFormCreate();
    RegisterTexts();
    RzToolButtonRefreshClick();
    // Places the parts once here: a resize during the base constructors cannot reach this class's
    // LayOut.
    LayOut();
}

void TSingleTableForm::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    // A form 30 high gives the grid height 0 rather than -10.
    m_Grid->setGeometry(0, 40, width(), std::max(0, height() - 40));
}
