/*
 * Holds the QPrinter of a job and passes page setup and the document steps on to it. The printer
 * comes from an injected factory if one is set, otherwise from the system, and it may be null. The
 * methods here check for that, so a job without a printer gets false, empty or portrait answers.
 * The painter belongs to the caller and must be the same one from BeginDoc to EndDoc or Abort.
 */
#include "uJobPrinter.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

TJobPrinter::TFactory& Factory() {
    static TJobPrinter::TFactory factory;
    return factory;
}

bool& FactoryInjected() {
    static bool injected = false;
    return injected;
}

// Without a default printer the first available one is taken; null means that none is installed.
std::unique_ptr<QPrinter> DefaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    const auto all = QPrinterInfo::availablePrinters();
    if (all.isEmpty()) return nullptr;
    return std::make_unique<QPrinter>(all.first(), QPrinter::HighResolution);
}

constexpr double kCmPerInch = 0.3937007874;

}  // namespace

void TJobPrinter::SetFactory(TFactory factory) {
    // The flag is read before the move, which may leave the parameter empty. Existing objects keep
    // their printer until Renew.
    FactoryInjected() = static_cast<bool>(factory);
    Factory() = std::move(factory);
}

TJobPrinter::TJobPrinter() : m_Printer(FactoryInjected() ? Factory()() : DefaultPrinter()) {}

TJobPrinter::~TJobPrinter() = default;

void TJobPrinter::Renew() {
    m_Printer = FactoryInjected() ? Factory()() : DefaultPrinter();
    // The cached figures describe the old printer, so they go with it.
    m_Measured = false;
    m_Figures.reset();
}

QStringList TJobPrinter::Printers() const {
    if (FactoryInjected()) return m_Printer ? QStringList{m_Printer->printerName()} : QStringList{};
    return QPrinterInfo::availablePrinterNames();
}

std::optional<TJobPrinter::TPageFigures> TJobPrinter::PortraitFigures(bool refresh) {
    // A separate flag lets a failed measurement be cached too: empty figures are returned again
    // without another try until refresh or Renew.
    if (m_Measured && !refresh) return m_Figures;
    m_Measured = true;
    m_Figures.reset();
    if (!m_Printer) return m_Figures;
    const QPageLayout::Orientation was = m_Printer->pageLayout().orientation();
    m_Printer->setPageOrientation(QPageLayout::Portrait);
    TPageFigures f;
    // At 1200 dpi this gives about 472.4 dots per cm.
    f.dotsPerCmX = m_Printer->logicalDpiX() * kCmPerInch;
    f.dotsPerCmY = m_Printer->logicalDpiY() * kCmPerInch;
    const QRect page = m_Printer->pageLayout().paintRectPixels(m_Printer->resolution());
    f.pageWidthDots = page.width();
    f.pageHeightDots = page.height();
    m_Printer->setPageOrientation(was);
    if (f.dotsPerCmX > 0 && f.dotsPerCmY > 0) m_Figures = f;
    return m_Figures;
}

QPageLayout::Orientation TJobPrinter::Orientation() const {
    return m_Printer ? m_Printer->pageLayout().orientation() : QPageLayout::Portrait;
}

void TJobPrinter::SetOrientation(QPageLayout::Orientation orientation) {
    if (m_Printer) m_Printer->setPageOrientation(orientation);
}

void TJobPrinter::SetTitle(const QString& title) {
    if (m_Printer) m_Printer->setDocName(title);
}

bool TJobPrinter::BeginDoc(QPainter& painter) { return m_Printer && painter.begin(m_Printer.get()); }

bool TJobPrinter::NewPage() { return m_Printer && m_Printer->newPage(); }

bool TJobPrinter::EndDoc(QPainter& painter) { return painter.isActive() && painter.end(); }

void TJobPrinter::Abort(QPainter& painter) {
    if (m_Printer) m_Printer->abort();
    if (painter.isActive()) painter.end();
}
