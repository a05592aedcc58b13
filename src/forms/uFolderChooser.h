#pragma once
// The folder dialog of the forms, beside the open- and save-file ones.
// Tests put a chooser of their own in its place; an empty answer is a cancel.
#include <QString>
#include <functional>

class QWidget;

using TFolderChooser = std::function<QString(QWidget* parent, const QString& title)>;

// The folder the user chose; empty when cancelled.
QString ChooseFolder(QWidget* parent, const QString& title);
// Replaces the dialog (empty: the dialog again); returns the one before.
TFolderChooser SetFolderChooser(TFolderChooser chooser);
