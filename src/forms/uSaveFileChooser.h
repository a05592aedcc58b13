#pragma once
// The save-file dialog of the forms, beside the open-file one: a title and
// a filter in the designed form "description|pattern". Tests put a chooser
// of their own in its place; an empty answer is a cancel.
#include <QString>
#include <functional>

class QWidget;

using TSaveFileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

// The file the user chose to write; empty when cancelled. askOverwrite false:
// the dialog takes an existing file without asking (the writer replaces it).
QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter, bool askOverwrite = true);
// Replaces the dialog (empty: the dialog again); returns the one before.
TSaveFileChooser SetSaveFileChooser(TSaveFileChooser chooser);
