#include "uAssessmentForms.h"

#include "uClientFormRegistry.h"
#include "uFrmAdvancedAnalyse.h"
#include "uFrmBaseAnalyse.h"

void RegisterAssessmentForms() {
    TClientFormRegistry::Register(QStringLiteral("TFrmBaseAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmBaseAnalyse(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmAdvancedAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmAdvancedAnalyse(owner); });
}
