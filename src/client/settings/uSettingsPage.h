#pragma once
// Builds the rows of a settings form's group boxes: a caption and its
// control (lists, spin edits, check boxes, colour panels, edits), each named
// as the language table and the tests know it.
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QSpinBox;
class QWidget;

class TSettingsPage {
public:
    // A group box named groupName (caption) in parent's layout.
    TSettingsPage(QWidget* parent, const char* groupName, const char* caption);

    QGroupBox* Group() const { return m_Group; }

    // A list of fixed entries; typing into it changes nothing.
    QComboBox* List(const char* name, const char* caption, const QStringList& entries = {});
    // A list that takes typed text.
    QComboBox* TypedList(const char* name, const char* caption, const QStringList& entries);
    QSpinBox* Spin(const char* name, const char* caption, int min, int max, int step = 1);
    QCheckBox* Check(const char* name, const char* caption);
    // A colour panel (a label painted with the colour); clicks go to filter.
    QLabel* Colour(const char* name, const char* caption, QObject* filter);
    QLineEdit* Edit(const char* name, const char* caption);
    // A label alone on its row.
    QLabel* Note(const char* caption);
    // A control of the caller's on its own row, or beside the row before.
    void Place(QWidget* control, bool besideLast = false);

    // The next rows in a new pair of columns to the right, from the top.
    void NewColumn();

    // Numbers first..last as list entries.
    static QStringList Numbers(int first, int last, int step = 1);

private:
    QLabel* Caption(const char* caption);
    void Row(QWidget* label, QWidget* control);

    QGroupBox* m_Group;
    QGridLayout* m_Grid;
    int m_Row = 0;
    int m_Column = 0;
    int m_ColumnBase = 0;
};

// Discards every key typed into the list.
void DiscardTyping(QWidget* list);
// Hides the control with the caption of its row.
void HideWithCaption(QWidget* control);
