#pragma once
// The client's test printer: every job becomes a PDF file through
// QPdfWriter at the resolution the test sets, or no printer at all.
#include <QPageLayout>
#include <QPdfWriter>
#include <QString>
#include <memory>
#include <vector>

#include "uClientReports.h"

class QPainter;

class TPdfSinkPrinter : public IReportPrinter {
public:
    struct TJob {
        QString Title;
        QString File;
        QPageLayout::Orientation Orientation = QPageLayout::Portrait;
        bool Aborted = false;
    };

    // Jobs go to <folder>/job<n>.pdf; dpi 0 is no printer.
    TPdfSinkPrinter(const QString& folder, int dpi);
    ~TPdfSinkPrinter() override;

    bool Present() const override { return m_Dpi > 0; }
    int ResolutionX() const override { return m_Dpi; }
    int ResolutionY() const override { return m_Dpi; }
    QPageLayout::Orientation Orientation() const override { return m_Orientation; }
    void SetOrientation(QPageLayout::Orientation orientation) override { m_Orientation = orientation; }
    void SetTitle(const QString& title) override { m_Title = title; }
    bool BeginDoc() override;
    bool Printing() const override;
    QPainter* Painter() override { return m_Painter.get(); }
    bool NewPage() override { return Printing() && m_Writer->newPage(); }
    void EndDoc() override;
    void Abort() override;

    const std::vector<TJob>& Jobs() const { return m_Jobs; }

private:
    QString m_Folder;
    int m_Dpi;
    QPageLayout::Orientation m_Orientation = QPageLayout::Portrait;
    QString m_Title;
    std::unique_ptr<QPdfWriter> m_Writer;
    std::unique_ptr<QPainter> m_Painter;
    std::vector<TJob> m_Jobs;
};
