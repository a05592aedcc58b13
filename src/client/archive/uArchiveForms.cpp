/*
 * Registers a creator for each archive form under its class name, so that the forms can be made by
 * name.
 */
#include "uArchiveForms.h"

#include "uClientFormRegistry.h"
#include "uDocManager.h"
#include "uDocumentInfo.h"
#include "uExitFindNoDoc.h"

void RegisterArchiveForms() {
    TClientFormRegistry::Register(QStringLiteral("TFrmDocManager"), [](QWidget* owner, QWidget* parent) {
        return new TFrmDocManager(owner, parent);
    });
    // This form and the next take the owner alone; the parent passed in is ignored.
    TClientFormRegistry::Register(QStringLiteral("TFrmDocumentInfo"),
                                  [](QWidget* owner, QWidget*) { return new TFrmDocumentInfo(owner); });
    TClientFormRegistry::Register(QStringLiteral("TFrmExitFindNoDoc"),
                                  [](QWidget* owner, QWidget*) { return new TFrmExitFindNoDoc(owner); });
}
