/*
 * Gives the adapter tests a view that stores what it is told and a fixture that joins a pty pair
 * to the scripted adapter. The view's overrides write and its getters copy under one mutex, so a
 * test can poll it while another thread reports. The fixture makes the pair before the adapter
 * opens its end, and takes them down in the reverse order.
 */
#pragma once
// The adapter tab's tests: a recording view, a pseudo-terminal pair with the
// scripted adapter on its far end, and short job timings.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <mutex>

#include "uAdapterProtocol.h"
#include "uScriptedAdapter.h"

class TRecordingAdapterView : public IAdapterView {
public:
    void AppendSend(const QString& line) override { Add(m_Send, line); }
    void AppendRev(const QString& line) override { Add(m_Rev, line); }
    void SetLabel24(const QString& text) override { Set(m_Label24, text); }
    void SetLabel26(const QString& text) override { Set(m_Label26, text); }
    void ShowMode(int mode) override { Set(m_Mode, mode); }
    void ShowBaudItem(int item) override { Set(m_Baud, item); }
    void ShowSubId(const QString& text) override { Set(m_SubId, text); }
    void ShowRev(const QString& text) override { Set(m_RevEdit, text); }

    QStringList Send() const { return Get(m_Send); }
    QStringList Rev() const { return Get(m_Rev); }
    QString Label24() const { return Get(m_Label24); }
    QString Label26() const { return Get(m_Label26); }
    int Mode() const { return Get(m_Mode); }
    int Baud() const { return Get(m_Baud); }
    QString SubId() const { return Get(m_SubId); }
    QString RevEdit() const { return Get(m_RevEdit); }

private:
    template <typename T>
    void Set(T& field, const T& value) {
        std::lock_guard<std::mutex> g(m_Lock);
        field = value;
    }
    void Add(QStringList& list, const QString& line) {
        std::lock_guard<std::mutex> g(m_Lock);
        list << line;
    }
    // Returns by value: a reference would be read after the guard had already released the lock.
    template <typename T>
    T Get(const T& field) const {
        std::lock_guard<std::mutex> g(m_Lock);
        return field;
    }
    mutable std::mutex m_Lock;
    QStringList m_Send, m_Rev;
    QString m_Label24, m_Label26, m_SubId, m_RevEdit;
    // Mode starts at 0, so reading 0 does not prove that ShowMode was called; baud starts at -1,
    // which is no list index.
    int m_Mode = 0, m_Baud = -1;
};

inline TAdapterTimings ShortAdapterTimings() {
    TAdapterTimings t;
    t.openRetryMs = 50;
    t.commandGapMs = 30;
    t.eventWaitMs = 150;
    t.queryRepeatMs = 300;
    t.queryRepeatPauseMs = 50;
    t.headerPauseMs = 20;
    t.headerRetryMs = 50;
    t.blockPauseMs = 2;
    t.shortAnswerMs = 300;
    t.longAnswerMs = 300;
    return t;
}

// A pty pair and the adapter on its far end.
class TAdapterLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but TearDown still runs, so TearDown must
        // cope with a null m_Pty and an adapter that was never opened.
        ASSERT_TRUE(m_Dir.isValid());
        m_Pty = std::make_unique<kvadapter::TPtyPair>(m_Dir.path().toStdString());
        ASSERT_TRUE(m_Pty->Ready()) << "socat did not make the pty pair";
        ASSERT_TRUE(m_Adapter.Open(m_Pty->Adapter()));
    }
    void TearDown() override {
        m_Adapter.Close();
        m_Pty.reset();
    }
    QString ConsolePort() const { return QString::fromStdString(m_Pty->Console()); }

    // Declared first and so destroyed last: the directory outlives the pair whose path lies in it.
    QTemporaryDir m_Dir;
    std::unique_ptr<kvadapter::TPtyPair> m_Pty;
    kvadapter::TScriptedAdapter m_Adapter;
};
