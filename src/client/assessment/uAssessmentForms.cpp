#include "uAssessmentForms.h"

#include "uClientFormRegistry.h"
#include "uFrmBaseAnalyse.h"

void RegisterAssessmentForms() {
    TClientFormRegistry::Register(QStringLiteral("TFrmBaseAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmBaseAnalyse(owner); });
}
