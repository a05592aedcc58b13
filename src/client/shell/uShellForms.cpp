/*
 * Enters the About dialog in the form registry as a factory that creates it for the given owner.
 */
#include "uShellForms.h"

#include <QWidget>

#include "uAboutForm.h"
#include "uClientFormRegistry.h"

void RegisterShellForms() {
    TClientFormRegistry::Register(QStringLiteral("TTFrmAboutDialog"),
                                  [](QWidget* owner, QWidget*) -> QWidget* { return new TTFrmAboutDialog(owner); });
}
