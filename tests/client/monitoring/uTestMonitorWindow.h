#pragma once
// Monitoring windows as the second screen and the placement see them, for
// the tests and benchmarks of the views that host windows.
#include <QWidget>
#include <functional>

#include "uMonitorPlacement.h"
#include "uNullMonitorWindow.h"

// Every call of a monitoring window answered with nothing.
class TStubMonitorWindow : public QWidget, public TNullMonitorWindow {
public:
    explicit TStubMonitorWindow(QWidget* parent) : QWidget(parent) {}
    bool IsShownNow() const override { return isVisible(); }
};

// A window that keeps what the second screen and the placement did to it.
class TTestMonitorWindow : public TStubMonitorWindow, public IPlacedWindow {
public:
    explicit TTestMonitorWindow(QWidget* parent) : TStubMonitorWindow(parent) {}
    int No = -1;
    TBedDocument* Doc = nullptr;
    bool SecondScreen = false;
    bool Bound = false;
    int Binds = 0;

    int MonitorNo() const override { return No; }
    TBedDocument* Document() const override { return Doc; }
    bool IsSecondScreen() const override { return SecondScreen; }
    bool IsShownNow() const override { return SecondScreen ? Bound : isVisible(); }
    void MonitorBed(TBedDocument* doc) override {
        Doc = doc;
        ++Binds;
    }
    void UnbindBed() override {
        Doc = nullptr;
        Bound = false;
    }
    void SetSecondScreen(bool on) override { SecondScreen = on; }
    void SetSecondScreenBound(bool on) override { Bound = on; }
    void ImageCTGDblClick() override { ++DblClicks; }
    void ShowMainToolbar() override { ToolbarShown = true; }
    int DblClicks = 0;
    bool ToolbarShown = false;
    void SetMonitorNo(int no) override { No = no; }
    void Highlight() override {}
    void Unhighlight() override {}
    void SetClosedCallback(std::function<void()>) override {}
    void SetWindowEvents(TWindowEvents) override {}
    void ApplyChartSettings() override {}
};
