#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

class QAction;
class QMenuBar;
class TClientDataSet;
class QWidget;
class TMainBaseForm;
class TSysUser;

// The test run's program folder (configuration, language table, log).
QString ClientTestFolder();
// Writes text as the whole file.
void WriteTextFile(const QString& path, const QByteArray& text);
QByteArray ReadTextFile(const QString& path);

// A [2,1,2,<table id>] reply carrying the dataset as a packed stream.
std::vector<unsigned char> ConfigTableReply(int tableId, const TClientDataSet& table);

// Pumps the main thread's events until done() answers true, at most timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// TSysUser::Login with its end waited for (pumping); the logged-in flag,
// false when it did not end within timeoutMs.
bool LogInAndWait(TSysUser& user, const QString& name, const QString& password, int timeoutMs = 30000);
// TMainBaseForm::RequestStartupTables with its end waited for (pumping).
void LoadStartupTables(TMainBaseForm& main, int timeoutMs = 30000);
// Every log line this test program has written so far.
QString ClientLogText();

// The entry of the bar's menus (submenus too) with this text; none when no entry has it.
QAction* MenuEntry(QMenuBar* bar, const QString& text);

// ClientConfig.ini towards the loopback port and a quick link (retries every
// 200 ms, no heartbeat for an hour) for the main windows made next.
void PointMainWindowsAt(int port);
// A port without a server and the default link timing again.
void ResetMainWindowLink();
// sox's reading of a wave file, after the sox effects given ("sinc", "900-1080").
struct TSoxStat {
    double Seconds = -1;
    double MaxAmplitude = -1;
    double Rms = -1;
};
TSoxStat SoxStat(const QString& file, const std::vector<QString>& effects = {});

// Saves a grab of the widget as <build>/screenshots/client/<name>.png.
QString SaveClientScreenshot(QWidget& widget, const QString& name);
