/*
 * Gives the client's form registry two factories, one for the bed panel and one for the second
 * screen; the panel's factory looks for the second screen among the owner's direct children and
 * passes null when there is none.
 */
#include "uMonitoringViews.h"

#include <QWidget>

#include "uBaseForm.h"
#include "uBedPanel.h"
#include "uClientFormRegistry.h"
#include "uClientSecondForm.h"

void RegisterMonitoringViews() {
    TClientFormRegistry::Register(
        QStringLiteral("TBedPanel"), [](QWidget* owner, QWidget* parent) -> QWidget* {
            // The second screen is a window of its own owned by the main window.
            TFrmClientSecond* second =
                owner ? owner->findChild<TFrmClientSecond*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
            return new TBedPanel(parent, second, qobject_cast<TBaseForm*>(owner));
        });
    // The owner becomes its parent, which is where the panel's factory looks.
    TClientFormRegistry::Register(
        QStringLiteral("TFrmClientSecond"),
        [](QWidget* owner, QWidget*) -> QWidget* { return new TFrmClientSecond(owner); });
}
