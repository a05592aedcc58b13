/*
 * Lays out one group box of settings as rows in a grid. The factory methods create a named control
 * inside the group and most pass it to Row, which places it and moves the position on. That
 * position is shared state: m_Row is the next free row, m_Column the next free cell beside the
 * last control, and m_ColumnBase the left edge of the current block. The order of calls therefore
 * decides the layout.
 */
#include "uSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// Swallows every key press, arrow keys included, so the keyboard cannot change the watched list;
// mouse events pass through.
class TNoTypingFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The filter is a child of the list, so it is deleted along with it.
void DiscardTyping(QWidget* list) { list->installEventFilter(new TNoTypingFilter(list)); }

// Finds the caption through the buddy link that Row sets, and only among labels with the same
// parent. A control placed without a label is simply hidden itself.
void HideWithCaption(QWidget* control) {
    control->hide();
    if (QWidget* parent = control->parentWidget())
        for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == control) label->hide();
}

// The grid is constructed on m_Group, so the group has to be initialised first.
TSettingsPage::TSettingsPage(QWidget* parent, const char* groupName, const char* caption)
    : m_Group(new QGroupBox(QString::fromUtf8(caption), parent)), m_Grid(new QGridLayout(m_Group)) {
    m_Group->setObjectName(QString::fromLatin1(groupName));
    if (QLayout* layout = parent->layout()) layout->addWidget(m_Group);
    // Column 12 takes the spare width and keeps the columns before it packed to the left. That
    // leaves room for four blocks of three columns, with bases 0, 3, 6 and 9.
    m_Grid->setColumnStretch(12, 1);
}

QLabel* TSettingsPage::Caption(const char* caption) {
    auto* label = new QLabel(QString::fromUtf8(caption), m_Group);
    return label;
}

// Leaves m_Column just past the control, where Place can add another. With base 3 and row 2 the
// label goes to column 3, the control to 4, and the next free cell is 5 in that same row.
void TSettingsPage::Row(QWidget* label, QWidget* control) {
    m_Column = m_ColumnBase;
    if (auto* caption = qobject_cast<QLabel*>(label)) caption->setBuddy(control);
    if (label) m_Grid->addWidget(label, m_Row, m_Column++);
    else m_Column = m_ColumnBase + 1;
    m_Grid->addWidget(control, m_Row, m_Column++);
    ++m_Row;
}

void TSettingsPage::Place(QWidget* control, bool besideLast) {
    control->setParent(m_Group);
    // Row has already moved on, so the last control is in row m_Row - 1. With no row yet, the
    // control gets one of its own.
    if (besideLast && m_Row > 0) {
        m_Grid->addWidget(control, m_Row - 1, m_Column++);
        return;
    }
    Row(nullptr, control);
}

QComboBox* TSettingsPage::List(const char* name, const char* caption, const QStringList& entries) {
    auto* list = new QComboBox(m_Group);
    list->setObjectName(QString::fromLatin1(name));
    list->addItems(entries);
    DiscardTyping(list);
    Row(Caption(caption), list);
    return list;
}

QComboBox* TSettingsPage::TypedList(const char* name, const char* caption, const QStringList& entries) {
    auto* list = new QComboBox(m_Group);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(true);
    // Typed text stays in the edit field and is not added to the entries.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems(entries);
    Row(Caption(caption), list);
    return list;
}

QSpinBox* TSettingsPage::Spin(const char* name, const char* caption, int min, int max, int step) {
    auto* spin = new QSpinBox(m_Group);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(min, max);
    spin->setSingleStep(step);
    // Without a caption the spin box is created but not put in the grid; the caller positions it,
    // for example with Place.
    if (caption) Row(Caption(caption), spin);
    return spin;
}

QCheckBox* TSettingsPage::Check(const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), m_Group);
    box->setObjectName(QString::fromLatin1(name));
    Row(nullptr, box);
    return box;
}

QLabel* TSettingsPage::Colour(const char* name, const char* caption, QObject* filter) {
    auto* panel = new QLabel(m_Group);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setMinimumSize(60, 20);
    panel->setFrameShape(QFrame::Box);
    panel->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the given object has to pick up the mouse events itself.
    panel->installEventFilter(filter);
    Row(Caption(caption), panel);
    return panel;
}

QLineEdit* TSettingsPage::Edit(const char* name, const char* caption) {
    auto* edit = new QLineEdit(m_Group);
    edit->setObjectName(QString::fromLatin1(name));
    Row(Caption(caption), edit);
    return edit;
}

QLabel* TSettingsPage::Note(const char* caption) {
    QLabel* label = Caption(caption);
    // Spans columns 0 to 3 whatever m_ColumnBase is, and leaves m_Column unchanged.
    m_Grid->addWidget(label, m_Row++, 0, 1, 4);
    return label;
}

// A block is three columns wide: label, control and one control beside it. A second one beside it
// would land in the next block's label column.
void TSettingsPage::NewColumn() {
    m_ColumnBase += 3;
    m_Row = 0;
}

// The last number appears only if the steps land on it: 10 to 25 by 10 gives 10 and 20. The step
// must be positive for the loop to end, and a first above last gives an empty list.
QStringList TSettingsPage::Numbers(int first, int last, int step) {
    QStringList list;
    for (int n = first; n <= last; n += step) list << QString::number(n);
    return list;
}
