/*
 * Gives the console tests one window and the means to drive and read it. SetUp makes a temporary
 * folder current, Open writes settings if there are none and builds the window, and TearDown
 * destroys it before the old folder is restored. Packets go straight into the window's
 * DispatchCommand, and results are read from its child widgets by object name or from its files.
 * The helpers that search or feed the window use the one Open made, so Open has to run first.
 */
#pragma once
// A console window in a temporary program folder that is also the current
// folder, with short timer periods and a recording file opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <memory>
#include <ostream>

#include "uConsoleLog.h"
#include "uConsolePackets.h"
#include "uLinkbench.h"
#include "uMessageBoxRecorder.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString; failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Runs the event loop until the condition holds or the bound passes.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // bound of 0.
    while (!condition()) {
        if (timer.elapsed() > boundMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline QString ReadTextFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

inline void WriteTextFile(const QString& path, const QString& text) {
    QFile f(path);
    // ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

class TLinkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        m_Previous = QDir::currentPath();
        QDir::setCurrent(m_Folder.path());
    }
    void TearDown() override {
        // The window goes while its folder is still current and still exists; the folder itself is
        // removed when the fixture is destroyed.
        m_Form.reset();
        QDir::setCurrent(m_Previous);
    }

    QString Folder() const { return m_Folder.path() + "/"; }

    // Options.ini with the language and port 0 (a free port), unless told otherwise.
    void WriteOptions(int language, const QString& port = "0") {
        WriteTextFile(Folder() + "Options.ini",
                      QString("[System]\nLanguage=%1\nSocketPort=%2\n").arg(language).arg(port));
    }
    void CopyTextTable(const char* name) {
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/netconsole/") + name, Folder() + name);
    }

    TfrmLinkbench& Open(int language = 1033) {
        // Settings written by a test before Open win, and then the language argument has no
        // effect.
        if (!QFile::exists(Folder() + "Options.ini")) WriteOptions(language);
        TLinkbenchTimings timings;
        timings.silenceMs = 300;
        timings.signalMs = 100;
        timings.testRefreshMs = 300;
        timings.blinkMs = 30;
        m_Form = std::make_unique<TfrmLinkbench>(
            Folder(),
            [this](const QString& path) {
                // The answer is read at each call, so a test can change m_OpenerAnswer after the
                // window is built.
                m_Opened.push_back(path);
                return m_OpenerAnswer;
            },
            timings);
        return *m_Form;
    }

    template <typename T>
    T* Find(const char* name) const {
        return m_Form->findChild<T*>(name);
    }
    QString Memo() const {
        QApplication::processEvents();  // lines reach the memo when the window is idle
        return Find<QPlainTextEdit>("MemoRecv")->toPlainText();
    }
    QString Edit(const QString& name) const { return m_Form->findChild<QLineEdit*>(name)->text(); }

    // The network tree, two blanks of indent a level.
    QStringList Tree() const {
        QStringList out;
        for (QTreeWidgetItemIterator it(Find<QTreeWidget>("TreeView_NetWork")); *it; ++it) {
            QString prefix;
            // One step of indent for each ancestor: a bed under a device under a collector has
            // two, so it reads "    Bed:21".
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) prefix += "  ";
            out << prefix + (*it)->text(0);
        }
        return out;
    }

    void Feed(const kvmon::Bytes& packet) {
        // The length passed leaves out the first byte, which holds that length itself: a packet of
        // 10 bytes is passed with 9.
        m_Form->DispatchCommand(packet.data(), static_cast<int>(packet.size()) - 1);
    }

    void SaveShot(const char* name) {
        // QPixmap::save does not create folders, so the path is made first.
        QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole"));
        m_Form->grab().save(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole/") + name + ".png");
    }

    QTemporaryDir m_Folder;
    QString m_Previous;
    std::unique_ptr<TfrmLinkbench> m_Form;
    std::vector<QString> m_Opened;
    bool m_OpenerAnswer = true;
    TMessageBoxRecorder m_Boxes;
};
