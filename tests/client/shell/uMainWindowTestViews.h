/*
 * Stands in for the live monitoring windows so that tests can check what the main window asks of
 * them. Setters store their argument in public fields that the getters read back, while commands
 * only raise a counter or a flag. A test registers the factory first, lets the placement create
 * windows, then uses the cast helper to reach those fields.
 */
#pragma once
// Test doubles of the live views the main window places, registered by the tests.
#include <QWidget>
#include <functional>

#include "uClientFormRegistry.h"
#include "uMonitorPlacement.h"
#include "uNullMonitorWindow.h"

// A monitoring window as the placement sees it.
class TTestMonitorWindow : public QWidget, public TNullMonitorWindow, public IPlacedWindow {
public:
    explicit TTestMonitorWindow(QWidget* parent) : QWidget(parent) {}
    int No = -1;
    TBedDocument* Doc = nullptr;
    // No method here writes this; a test sets it directly to present a stopped bed.
    TBedDocument* Stopped = nullptr;
    bool SecondScreen = false;
    bool Marked = false;
    // Empty until the setter runs, and the double never calls it itself: a test invokes it to play
    // the closing.
    std::function<void()> Closed;

    int MonitorNo() const override { return No; }
    TBedDocument* Document() const override { return Doc; }
    TBedDocument* StoppedDocument() const override { return Stopped; }
    bool IsSecondScreen() const override { return SecondScreen; }
    // Real Qt visibility, so it stays false while a parent widget is hidden.
    bool IsShownNow() const override { return isVisible(); }
    void MonitorBed(TBedDocument* doc) override { Doc = doc; }
    void UnbindBed() override { Doc = nullptr; }
    void SetMonitorNo(int no) override { No = no; }
    void Highlight() override { Marked = true; }
    void Unhighlight() override { Marked = false; }
    void SetClosedCallback(std::function<void()> closed) override { Closed = std::move(closed); }
    void ApplyChartSettings() override { ++ChartSettingsApplied; }
    // Leaves Doc and Stopped as they were.
    void StopMonitor() override { ++StopAsked; }
    void LayoutChart() override { ++ChartLayouts; }
    void SetWindowEvents(TWindowEvents events) override { Events = std::move(events); }
    void ReleaseBed() override {
        Doc = nullptr;
        ++Released;
    }
    void ToggleBedButtonPanel() override { ++BedButtonToggled; }
    void ImageCTGDblClick() override { ++DblClicks; }
    void ShowMainToolbar() override { ToolbarShown = true; }
    TWindowEvents Events;
    int ChartSettingsApplied = 0;
    int ChartLayouts = 0;
    int StopAsked = 0;
    int Released = 0;
    int BedButtonToggled = 0;
    int DblClicks = 0;
    bool ToolbarShown = false;
};

inline TTestMonitorWindow* TestWindow(QWidget* w) {
    // Gives null for a null widget or one of another class.
    return dynamic_cast<TTestMonitorWindow*>(w);
}

inline void RegisterTestWindows() {
    TClientFormRegistry::Register(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass),
                                  [](QWidget*, QWidget* parent) { return new TTestMonitorWindow(parent); });
}
