#pragma once
// The main window's log view: the process logger's lines appended to a text
// view, from whichever thread logs them, on the view's own thread.
#include <string_view>

#include "uLog.h"

class QPlainTextEdit;

class TLogView : public ILogSink {
public:
    // The view keeps the newest lines of one log file's length.
    static constexpr int kMaxLines = TLog::kLinesPerFile;

    // view outlives this object (the form holds both).
    explicit TLogView(QPlainTextEdit* view);
    ~TLogView() override;
    TLogView(const TLogView&) = delete;
    TLogView& operator=(const TLogView&) = delete;

    // Hands the view to the process logger or takes it away.
    void Attach(bool on);
    bool Attached() const { return m_Attached; }

    void LogLine(std::string_view line) override;

private:
    QPlainTextEdit* const m_View;
    bool m_Attached = false;
};
