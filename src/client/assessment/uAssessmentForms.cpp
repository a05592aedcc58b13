/*
 * Stores one factory per analysis form under its class name, so that a form can be opened by a
 * string without its header. A form is built when its factory is called, with the owner passed on
 * and the second widget ignored.
 */
#include "uAssessmentForms.h"

#include "uClientFormRegistry.h"
#include "uFrmAdvancedAnalyse.h"
#include "uFrmBaseAnalyse.h"
#include "uFrmThreeAnalyse.h"

void RegisterAssessmentForms() {
    TClientFormRegistry::Register(QStringLiteral("TFrmBaseAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmBaseAnalyse(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmAdvancedAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmAdvancedAnalyse(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmThreeAnalyse"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmThreeAnalyse(owner); });
}
