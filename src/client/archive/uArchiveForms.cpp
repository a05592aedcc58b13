#include "uArchiveForms.h"

#include "uClientFormRegistry.h"
#include "uDocManager.h"

void RegisterArchiveForms() {
    TClientFormRegistry::Register(QStringLiteral("TFrmDocManager"), [](QWidget* owner, QWidget* parent) {
        return new TFrmDocManager(owner, parent);
    });
}
