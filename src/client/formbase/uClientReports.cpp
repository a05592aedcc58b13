/*
 * Connects the forms that print with page renderers, the printer and the preview window. Renderers
 * come from a map of factories under a mutex, the printer is one shared object that a test can
 * replace, and the preview is made through the form registry. A print job runs from BeginDoc,
 * which makes the painter, through NewPage to EndDoc or Abort, which drop it; Printing reads the
 * job's state from that painter.
 */
#include "uClientReports.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <map>
#include <mutex>

#include "uBaseForm.h"
#include "uClientFormRegistry.h"
#include "uLog.h"

namespace {

std::mutex g_RenderersLock;
std::map<QString, TReportRenderers::TFactory>& Renderers() {
    static std::map<QString, TReportRenderers::TFactory> renderers;
    return renderers;
}

// The system's default printer (CUPS), made when first asked for.
class TSystemReportPrinter : public IReportPrinter {
public:
    // Asks the system each time and does not make the QPrinter.
    bool Present() const override { return !QPrinterInfo::defaultPrinter().isNull(); }
    int ResolutionX() const override { return Printer().logicalDpiX(); }
    int ResolutionY() const override { return Printer().logicalDpiY(); }
    QPageLayout::Orientation Orientation() const override { return Printer().pageLayout().orientation(); }
    void SetOrientation(QPageLayout::Orientation orientation) override { Printer().setPageOrientation(orientation); }
    void SetTitle(const QString& title) override { Printer().setDocName(title); }
    bool BeginDoc() override {
        m_Painter = std::make_unique<QPainter>();
        if (!m_Painter->begin(&Printer())) {
            // Dropping the painter after a failed start makes Printing false and Painter null, as
            // if no job had been tried.
            m_Painter.reset();
            return false;
        }
        return true;
    }
    bool Printing() const override { return m_Painter && m_Painter->isActive(); }
    QPainter* Painter() override { return m_Painter.get(); }
    bool NewPage() override { return Printing() && Printer().newPage(); }
    void EndDoc() override {
        if (m_Painter) m_Painter->end();
        m_Painter.reset();
    }
    void Abort() override {
        // The abort must come before the painter goes: destroying an active painter ends the
        // painting, which would finish the job normally.
        if (m_Painter && m_Painter->isActive()) Printer().abort();
        m_Painter.reset();
    }

private:
    QPrinter& Printer() const {
        // Made at first use, even from const getters, hence mutable. The same printer serves later
        // jobs, so orientation and title stay until set again.
        if (!m_Printer) m_Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        return *m_Printer;
    }

    // Declared before the painter so that it is destroyed after it; a painter must not outlive its
    // device.
    mutable std::unique_ptr<QPrinter> m_Printer;
    std::unique_ptr<QPainter> m_Painter;
};

IReportPrinter* g_TestPrinter = nullptr;

}  // namespace

void TReportRenderers::Register(const QString& name, TFactory factory) {
    std::lock_guard<std::mutex> guard(g_RenderersLock);
    Renderers()[name] = std::move(factory);
}

void TReportRenderers::Unregister(const QString& name) {
    std::lock_guard<std::mutex> guard(g_RenderersLock);
    Renderers().erase(name);
}

bool TReportRenderers::Has(const QString& name) {
    std::lock_guard<std::mutex> guard(g_RenderersLock);
    return Renderers().count(name) != 0;
}

std::unique_ptr<IReportPageRenderer> TReportRenderers::Create(const QString& name) {
    TFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_RenderersLock);
        auto it = Renderers().find(name);
        if (it == Renderers().end()) return nullptr;
        // The factory is copied under the lock and called after it is released, so a factory may
        // use this registry itself without a deadlock on the non-recursive mutex.
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

IReportPrinter& ReportPrinter() {
    static TSystemReportPrinter system;
    return g_TestPrinter ? *g_TestPrinter : system;
}

void SetReportPrinter(IReportPrinter* printer) {
    g_TestPrinter = printer;
}

std::unique_ptr<IPrintPreview> MakePrintPreview(TBaseForm& form) {
    const QString name = QStringLiteral("TFrmPrintViewBase");
    QWidget* widget = TClientFormRegistry::Create(name, &form, nullptr);
    // The preview interface is no QWidget, so the cast goes across the object. Its virtual
    // destructor lets the returned pointer delete the whole widget.
    if (auto* preview = dynamic_cast<IPrintPreview*>(widget)) return std::unique_ptr<IPrintPreview>(preview);
    // Reached with null, which delete ignores, or with a widget that is no preview.
    delete widget;
    KV_LOG_WARN(form.FormClassName().toUtf8().constData(), "no form is registered for %s", name.toUtf8().constData());
    QString text = form.GetText(QStringLiteral("FormNotAvailable"), QStringLiteral("此功能尚未提供：%s"));
    form.ShowInfo(text.replace(QStringLiteral("%s"), name));
    return nullptr;
}
