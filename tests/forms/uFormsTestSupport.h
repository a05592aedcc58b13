#pragma once

#include <QMap>
#include <QString>

class TFrmSampleForm;

// The test run's own folder (language table, log).
QString FormsTestFolder();
QString FormsTestTableFile();

// What the sample form shows, by component name: text, hint, geometry, font
// size and family; "Form" for the caption. The same text comes from a child
// program started with --language-child.
QMap<QString, QString> DescribeSampleForm(TFrmSampleForm& form);
QMap<QString, QString> ParseSampleDescription(const QString& text);
QString FormatSampleDescription(const QMap<QString, QString>& description);

// Runs this test program as a new process that creates the sample form once
// on the table file (and looks up the key extraKey when not empty) and returns
// its description. Empty on failure.
QMap<QString, QString> DescribeSampleFormInChild(const QString& tableFile, const QString& extraKey = {});
