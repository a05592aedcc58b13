/*
 * Fills two registries with factories under fixed names, one for the report page renderer and one
 * for windows. Nothing is built during registration: each lambda creates a new object when its
 * name is asked for, so this must run before the first such request.
 */
#include "uReportForms.h"

#include <memory>

#include "uClientConfig.h"
#include "uClientFormRegistry.h"
#include "uClientReports.h"
#include "uEnergyConfig.h"
#include "uPartogram.h"
#include "uPrintAnalgesiaForm.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uPrintViewBase.h"
#include "uReportManager.h"
#include "uReportShow.h"

void RegisterReportForms() {
    // The renderer is handed over in a unique_ptr, so the one who asked for it owns it. The
    // configuration is fetched when the factory runs, not at registration, and must exist by then.
    TReportRenderers::Register(QStringLiteral("PrintFrxReport"), []() -> std::unique_ptr<IReportPageRenderer> {
        return std::make_unique<PrintFrxReport>(*TClientConfig::GetInstance());
    });
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintViewBase"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmPrintViewBase(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintReportForm"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmPrintReportForm(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmPartogram"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmPartogram(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintAnalgesiaForm"), [](QWidget* owner, QWidget*) -> QWidget* {
        return new TFrmPrintAnalgesiaForm(owner);
    });
    // This window and the two after it also take the parent widget they are placed in. The
    // factories above ignore that argument and pass on the owner alone.
    TClientFormRegistry::Register(QStringLiteral("TFrmEnergyConfig"), [](QWidget* owner, QWidget* parent) -> QWidget* {
        return new TFrmEnergyConfig(owner, parent);
    });
    TClientFormRegistry::Register(QStringLiteral("TFrmReportShow"), [](QWidget* owner, QWidget* parent) -> QWidget* {
        return new TFrmReportShow(owner, parent);
    });
    TClientFormRegistry::Register(QStringLiteral("TFrmReportManager"), [](QWidget* owner, QWidget* parent) -> QWidget* {
        return new TFrmReportManager(owner, parent);
    });
}
