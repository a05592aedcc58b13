#pragma once
// The automatic analysis of the records being made: every period, for each
// recording bed with two new minutes of data, the last hour of each FHR
// channel goes through the CTG analysis engine, and the accelerations,
// decelerations (with their kind) and fetal movements it finds become rows
// of the document's analysis-event dataset, which the saver stores. When a
// record stops, its end is analysed once more. One analysis runs at a time.
//
// Threads: the worker's periodic walk, and the final analysis from the
// thread that stops a record (client request, document transfer). Each
// analysis holds m_AnalyseLock from start to end: the current document, the
// engine and the window are that analysis's alone.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "uAnalyseAlgorithm.h"
#include "uCritSec.h"
#include "uDocumentAnalyseWindow.h"

class IDocumentServer;
class TBedDocument;
class TLog;
class TMyThread;

class TDocumentAnalyse {
public:
    static constexpr int kAnalysePeriodMs = 120000;
    static constexpr int kAnalyseStepMs = 20000;

    explicit TDocumentAnalyse(IDocumentServer& server, int periodMs = kAnalysePeriodMs,
                              int stepMs = kAnalyseStepMs);
    // Stops and joins the worker first.
    ~TDocumentAnalyse();
    TDocumentAnalyse(const TDocumentAnalyse&) = delete;
    TDocumentAnalyse& operator=(const TDocumentAnalyse&) = delete;

    // The worker's walk: every recording bed, periodic analysis.
    void AnalyseAllBeds();
    // final: the end of a stopped record (client processor, document
    // transfer); else the periodic window. Any thread.
    void DoBedDocAnalyse(bool final, int bed);

    // The steps of one analysis, on the current document (m_AnalyseLock held).
    bool GetAnalyseLen();
    bool GetLastAnalyseLen();
    bool CheckFhrData();
    void CalcFhrLossRate(int channel);
    bool FillAnalyseData(int channel);
    void RunAnalyse();
    bool AddAnalyseEvent(int channel, int eventType);
    void SendAnalyseEvents();

    // What the last analysis used.
    int AnalyseStart() const { return m_AnalyseStart; }
    int AnalyseEnd() const { return m_AnalyseEnd; }
    int AnalyseLen() const { return m_AnalyseLen; }
    int LastAnalyseEnd(int bed) const { return bed >= 0 && bed < 202 ? m_LastAnalyseEnd[bed] : 0; }
    std::uint16_t FhrLossRate(int channel) const { return m_FhrLossRate[channel - 1]; }
    bool EventAdded() const { return m_EventAdded != 0; }
    const TAnalyseAlgorithm& Engine() const { return *m_Engine; }

private:
    enum TEventText {
        txFast,
        txSlow,
        txMovement,
        txEarly,
        txLate,
        txVariable,
        txHour,
        txMinute,
        txSecond,
        txProlonged,
        txSpontaneous,
        txCount
    };
    bool SetWindow();
    void LoadTexts();

    IDocumentServer& m_Server;
    TBedDocument* m_CurDoc = nullptr;
    int m_CurBed = 0;
    std::unique_ptr<TMyThread> m_Thread;
    TCritSec m_AnalyseLock;  // the engine and the window below belong to one analysis at a time
    std::uint8_t m_EventAdded = 0;
    std::array<QString, txCount> m_Texts;
    TLog* m_Log;
    int m_DocPoints = 0;  // the document's point count when the analysis began
    int m_AnalyseLen = 0;
    int m_AnalyseStart = 0;
    int m_AnalyseEnd = 0;
    std::array<int, 202> m_LastAnalyseEnd{};
    std::array<std::uint16_t, 3> m_FhrLossRate{};
    std::unique_ptr<TAnalyseAlgorithm> m_Engine;
    std::unique_ptr<TDocumentAnalyseWindow> m_Window;
};
