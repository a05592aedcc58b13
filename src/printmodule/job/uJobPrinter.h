#pragma once

// The printer of a print job over QPrinter on CUPS: the printer list, the
// default printer's resolution and page, orientation, title and the
// document steps. Tests inject a printer of their own (or none).

#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;

class TJobPrinter {
public:
    // Makes the printer of a job; returns null for "no printer installed".
    using TFactory = std::function<std::unique_ptr<QPrinter>()>;
    // Null puts the system's default printer back.
    static void SetFactory(TFactory factory);

    TJobPrinter();
    ~TJobPrinter();
    TJobPrinter(const TJobPrinter&) = delete;
    TJobPrinter& operator=(const TJobPrinter&) = delete;

    // A new printer object with the system's current settings.
    void Renew();
    QStringList Printers() const;
    bool HasPrinter() const { return m_Printer != nullptr; }
    QPrinter* Printer() const { return m_Printer.get(); }

    // The portrait page: dots per cm from the resolution, page size in dots.
    struct TPageFigures {
        double dotsPerCmX = 0, dotsPerCmY = 0;
        int pageWidthDots = 0, pageHeightDots = 0;
        double WidthCm() const { return pageWidthDots / dotsPerCmX; }
        double HeightCm() const { return pageHeightDots / dotsPerCmY; }
    };
    // Cached; refresh measures again (orientation kept as it was).
    std::optional<TPageFigures> PortraitFigures(bool refresh);

    QPageLayout::Orientation Orientation() const;
    void SetOrientation(QPageLayout::Orientation orientation);
    void SetTitle(const QString& title);
    bool BeginDoc(QPainter& painter);
    bool NewPage();
    bool EndDoc(QPainter& painter);
    void Abort(QPainter& painter);

private:
    std::unique_ptr<QPrinter> m_Printer;
    bool m_Measured = false;
    std::optional<TPageFigures> m_Figures;
};
