/*
 * Stacks a statement editor over a read-only result grid and converts line ends between them and
 * the callers: the editor works with bare line feeds, while SqlText gives CR LF. The grid has one
 * table model for its whole life, and each ShowRows call reloads it from the dataset handed in.
 */
#include "uReportDataQuery.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "uDataSetTableModel.h"

TFrameReportDataQuery::TFrameReportDataQuery(QWidget* parent) : QFrame(parent) {
    MemoSql = new QPlainTextEdit(this);
    MemoSql->setObjectName(QStringLiteral("MemoSql"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    MemoSql->setFont(font);
    PageControlResult = new QTabWidget(this);
    PageControlResult->setObjectName(QStringLiteral("PageControlResult"));
    PageControlResult->setTabPosition(QTabWidget::South);
    PageControlResult->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 60px; }"));
    DBGridQurey = new QTableView(PageControlResult);
    DBGridQurey->setObjectName(QStringLiteral("DBGridQurey"));
    DBGridQurey->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridModel = new TDataSetTableModel({}, this);
    GridModel->SetReadOnly(true);
    DBGridQurey->setModel(GridModel);
    PageControlResult->addTab(DBGridQurey, QStringLiteral("结果"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoSql, 1);
    layout->addWidget(PageControlResult, 1);
}

QString TFrameReportDataQuery::SqlText() const {
    // Lines end as a memo's text ends them (CR LF): a carriage return ends a parameter name.
    return MemoSql->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// A statement stored with CR LF gets the same line ends back from SqlText, so a caller can compare
// the two texts to see whether it was edited. One stored with bare line feeds comes back with CR
// LF and compares as different.
void TFrameReportDataQuery::SetSqlText(const QString& text) {
    MemoSql->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TFrameReportDataQuery::ShowRows(TClientDataSet* dataSet) {
    GridModel->Load(dataSet);
}
