#include "uReportForms.h"

#include <memory>

#include "uClientConfig.h"
#include "uClientReports.h"
#include "uPrintFrxReport.h"

void RegisterReportForms() {
    TReportRenderers::Register(QStringLiteral("PrintFrxReport"), []() -> std::unique_ptr<IReportPageRenderer> {
        return std::make_unique<PrintFrxReport>(*TClientConfig::GetInstance());
    });
}
