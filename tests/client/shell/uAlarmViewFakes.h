/*
 * Each fake keeps its posts and warning texts in call order. A WM_BED_ALARM_STATE post also sets a
 * flag that the fake's own getter returns, so code that asks for the alarm state sees the effect
 * of its earlier posts. CountOf tallies the recorded posts for assertions.
 */
#pragma once
// Tiles and monitoring windows that record what the alarm processor sends
// them and show the alarm state they are sent.
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "uClientViews.h"
#include "uMessageNumbers.h"
#include "uNullMonitorWindow.h"

namespace {

using TPost = std::pair<std::uint32_t, std::uintptr_t>;
using TText = std::tuple<int, QString, QString>;

struct TRecTile : IBedTile {
    std::vector<TPost> Posts;
    std::vector<TText> Texts;
    QString LowMid, High;
    bool On = false;
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override {
        Posts.push_back({msg, w});
        if (msg == WM_BED_ALARM_STATE) On = w != 0;  // the tile shows the state it is sent
    }
    void ReceiveServerData(const MemNode*) override {}
    void RefreshState() override {}
    void RefreshPatient() override {}
    void ResetWarnColor() override {}
    // GetWarnText later returns the key stored here, not the text. Level 3 has its own slot and
    // all other levels share LowMid, so the last of those calls wins.
    void SetWarnText(int level, const QString& key, const QString& text) override {
        Texts.emplace_back(level, key, text);
        (level == 3 ? High : LowMid) = key;
    }
    QString GetWarnText(int level) const override { return level == 3 ? High : LowMid; }
    bool AlarmOn() const override { return On; }
};

struct TRecWindow : TNullMonitorWindow {
    std::vector<TPost> Posts;
    std::vector<TText> Texts;
    bool Active = false;
    int No = 1;
    // Not owned: a test that sets it must keep the document alive.
    TBedDocument* Doc = nullptr;
    int MonitorNo() const override { return No; }
    TBedDocument* Document() const override { return Doc; }
    bool IsShownNow() const override { return true; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override {
        Posts.push_back({msg, w});
        if (msg == WM_BED_ALARM_STATE) Active = w != 0;
    }
    void ShowWarnText(int level, const QString& key, const QString& text) override {
        Texts.emplace_back(level, key, text);
    }
    bool AlarmActive() const override { return Active; }
};

// A negative w counts the message with any parameter. With posts {m,1}, {m,0}, {m,1},
// CountOf(posts, m) is 3 and CountOf(posts, m, 1) is 2.
inline int CountOf(const std::vector<TPost>& posts, std::uint32_t msg, int w = -1) {
    int n = 0;
    for (const auto& p : posts) n += p.first == msg && (w < 0 || p.second == static_cast<std::uintptr_t>(w));
    return n;
}

}  // namespace
