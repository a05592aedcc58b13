#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

class TClientDataSet;
class QWidget;

// The test run's program folder (configuration, language table, log).
QString ClientTestFolder();
// Writes text as the whole file.
void WriteTextFile(const QString& path, const QByteArray& text);
QByteArray ReadTextFile(const QString& path);

// A [2,1,2,<table id>] reply carrying the dataset as a packed stream.
std::vector<unsigned char> ConfigTableReply(int tableId, const TClientDataSet& table);

// Pumps the main thread's events until done() answers true, at most timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Every log line this test program has written so far.
QString ClientLogText();

// Saves a grab of the widget as <build>/screenshots/client/<name>.png.
QString SaveClientScreenshot(QWidget& widget, const QString& name);
