#pragma once
// The open-file dialog of the forms: a title and a filter in the designed
// form "description|pattern|description|pattern". Tests put a chooser of
// their own in its place; an empty answer is a cancel.
#include <QString>
#include <functional>

class QWidget;

using TOpenFileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

// The file the user chose; empty when cancelled.
QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter);
// Replaces the dialog (empty: the dialog again); returns the one before.
TOpenFileChooser SetOpenFileChooser(TOpenFileChooser chooser);
// The designed filter as a file dialog takes it ("a (*.a);;b (*.b)").
QString DialogFilter(const QString& filter);
