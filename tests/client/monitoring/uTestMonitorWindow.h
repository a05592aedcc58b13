#pragma once
// Monitoring windows as the second screen and the placement see them, for
// the tests and benchmarks of the views that host windows.
#include <QWidget>
#include <functional>

#include "uClientViews.h"
#include "uMonitorPlacement.h"

// Every call of a monitoring window answered with nothing.
class TStubMonitorWindow : public QWidget, public IMonitorWindow {
public:
    explicit TStubMonitorWindow(QWidget* parent) : QWidget(parent) {}
    int MonitorNo() const override { return -1; }
    TBedDocument* Document() const override { return nullptr; }
    TBedDocument* StoppedDocument() const override { return nullptr; }
    bool IsSecondScreen() const override { return false; }
    bool IsShownNow() const override { return isVisible(); }
    void PostWindowMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    void MonitorBed(TBedDocument*) override {}
    void ShowMonitorStopped() override {}
    void UnbindBed() override {}
    void RefreshStatePictures() override {}
    void ReceiveUnitStatus(const MemNode*, int) override {}
    void ReloadDocumentDatasets() override {}
    void ShowNewestPoint(bool) override {}
    void AddTocoZeroEvent() override {}
    void BedCommandIgnored() override {}
    void StartAnalgesiaLoopTimers() override {}
    void StopAnalgesiaLoopTimers() override {}
    void ReceiveDatasetReply(const MemNode*) override {}
    void CloseWithoutQuestion() override {}
    void ShowWarnText(int, const QString&, const QString&) override {}
    bool AlarmActive() const override { return false; }
    void ApplyChartSettings() override {}
    void LayoutChart() override {}
    void SetECGPanelAllowed(bool) override {}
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
