/*
 * Ties form class names to factory lambdas, so that a view can be made from its name alone with an
 * owner and a parent.
 */
#include "uParamForms.h"

#include "uClientFormRegistry.h"
#include "uDisplayConfig.h"
#include "uParamInfo.h"
#include "uParamManager.h"
#include "uParamMonitorForm.h"
#include "uParamPanel.h"

void RegisterParamForms() {
    TClientFormRegistry::Register(
        QStringLiteral("TfrmParamMonitorForm"),
        [](QWidget* owner, QWidget* parent) { return new TfrmParamMonitorForm(owner, parent); });
    // The panel takes no owner and starts with a null second argument.
    TClientFormRegistry::Register(QStringLiteral("TParamPanel"),
                                  [](QWidget*, QWidget* parent) { return new TParamPanel(parent, nullptr); });
    // The parent is ignored: TFrmParamInfo is built as a window of its own and gets just the
    // owner.
    TClientFormRegistry::Register(QStringLiteral("TFrmParamInfo"),
                                  [](QWidget* owner, QWidget*) { return new TFrmParamInfo(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmParamManager"), [](QWidget* owner, QWidget* parent) {
        return new TFrmParamManager(owner, parent);
    });
    TClientFormRegistry::Register(QStringLiteral("TFrmDisplayConfig"), [](QWidget* owner, QWidget* parent) {
        return new TFrmDisplayConfig(owner, parent);
    });
}
