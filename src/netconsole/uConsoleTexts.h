#pragma once
// The console's text table: Chs.ini (Chinese) or Eng.ini, sections MainForm
// (captions and messages) and OutString (logs, states, status bar). Every
// text has a built-in English default, so the console runs without either file.
#include <QHash>
#include <QString>
#include <memory>

class TIniFile;

class TConsoleTexts {
public:
    // Reads every known text of the file once; a missing file gives the defaults.
    explicit TConsoleTexts(const QString& iniPath);
    ~TConsoleTexts();

    QString Main(const char* key) const;  // section MainForm
    QString Main(const QString& key) const { return Main(key.toLatin1().constData()); }
    bool HasMain(const QString& key) const { return m_Main.contains(key); }
    QString Out(const char* key) const;  // section OutString
    // Read from the file at this moment (the viewers' messages).
    QString ReadMainNow(const char* key) const;

    static QString DefaultOf(const char* section, const char* key);

private:
    std::unique_ptr<TIniFile> m_Ini;
    QHash<QString, QString> m_Main;
    QHash<QString, QString> m_Out;
};
