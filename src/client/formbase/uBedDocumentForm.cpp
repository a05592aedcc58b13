/*
 * Makes a form by its class name and returns it through its record interface, or tells the user
 * that it is not available.
 */
#include "uBedDocumentForm.h"

#include <QString>
#include <QWidget>

#include "uBaseForm.h"
#include "uClientFormRegistry.h"
#include "uLog.h"

IBedDocumentForm* MakeBedDocumentForm(TBaseForm& opener, const QString& className, QWidget*& widget,
                                      const char* logTag) {
    widget = TClientFormRegistry::Create(className, &opener, nullptr);
    if (auto* form = dynamic_cast<IBedDocumentForm*>(widget)) return form;
    // A registered class may lack the interface; its form is freed here, and the caller's pointer
    // cleared so it cannot dangle.
    delete widget;
    widget = nullptr;
    KV_LOG_WARN(logTag, "no form is registered for %s", className.toUtf8().constData());
    QString text = opener.GetText(QStringLiteral("FormNotAvailable"), QStringLiteral("此功能尚未提供：%s"));
    text.replace(QStringLiteral("%s"), className);
    opener.ShowInfo(text);
    return nullptr;
}
