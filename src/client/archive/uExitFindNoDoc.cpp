/*
 * Builds a small fixed-size window that lists the open records without a patient and opens the
 * chosen one. The owner supplies the records through IUnfiledRecords and is also the one asked to
 * open a record. Each list line and the pointer stored beside it share one index, which is how a
 * double-click finds its record. An owner without that interface gives an empty list.
 */
#include "uExitFindNoDoc.h"

#include <QFont>
#include <QGroupBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "uBedDocument.h"
#include "uClientFormViews.h"

TFrmExitFindNoDoc::TFrmExitFindNoDoc(QWidget* owner)
    : TDialogBaseForm(owner), m_Main(dynamic_cast<IUnfiledRecords*>(owner)) {
    setObjectName(QStringLiteral("FrmExitFindNoDoc"));
    setWindowTitle(QStringLiteral("未建档档案列表"));
    setFixedSize(210, 310);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    GroupBoxConnect = new QGroupBox(QStringLiteral("档案号："), this);
    GroupBoxConnect->setObjectName(QStringLiteral("GroupBoxConnect"));
    layout->addWidget(GroupBoxConnect);
    auto* inner = new QVBoxLayout(GroupBoxConnect);
    inner->setContentsMargins(2, 2, 2, 2);
    ListBoxNoDoc = new QListWidget(GroupBoxConnect);
    ListBoxNoDoc->setObjectName(QStringLiteral("ListBoxNoDoc"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    ListBoxNoDoc->setFont(font);
    ListBoxNoDoc->setUniformItemSizes(true);
    ListBoxNoDoc->setStyleSheet(QStringLiteral("QListWidget::item { height: 19px; }"));
    inner->addWidget(ListBoxNoDoc);
    connect(ListBoxNoDoc, &QListWidget::itemDoubleClicked, this, [this] { ListBoxNoDocDblClick(); });
    // Both create steps come after the widgets, because FormCreate adds lines to the list box.
    DialogBaseFormCreate();
    FormCreate();
    if (owner) {
        // Centred on the main window.
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
}

void TFrmExitFindNoDoc::FormCreate() {
    if (!m_Main) return;
    for (TBedDocument* doc : m_Main->UnfiledDocuments()) {
        if (!doc) continue;
        // An empty entry is skipped for both the pointers and the lines, so their indexes stay
        // equal.
        m_Listed.push_back(doc);
        ListBoxNoDoc->addItem(doc->GetDocId());
    }
}

void TFrmExitFindNoDoc::ListBoxNoDocDblClick() {
    const int index = ListBoxNoDoc->currentRow();
    if (index < 0 || !ListBoxNoDoc->currentItem() || !ListBoxNoDoc->currentItem()->isSelected()) return;
    if (m_Main && index < static_cast<int>(m_Listed.size())) m_Main->OpenDocInfo(m_Listed[static_cast<size_t>(index)]);
}
