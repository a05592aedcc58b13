#pragma once
// A monitoring window that answers every call with nothing: no bed, not
// shown, no alarm. The fakes of the tests and benchmarks derive from it and
// override what they record or answer.
#include <QString>
#include <cstdint>

#include "uClientViews.h"

class TNullMonitorWindow : public IMonitorWindow {
public:
    int MonitorNo() const override { return -1; }
    TBedDocument* Document() const override { return nullptr; }
    TBedDocument* StoppedDocument() const override { return nullptr; }
    bool IsSecondScreen() const override { return false; }
    bool IsShownNow() const override { return false; }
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
