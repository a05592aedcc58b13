/*
 * Gives the application its name and Qt's own texts their language, and keeps Qt off GLib through
 * an environment variable.
 */
#include "uClientApplication.h"

#include <QCoreApplication>

#include "uQtTranslations.h"

const char* const kClientApplicationName = "Client";

void SetUpClientApplication(const QString& systemLanguage) {
    QCoreApplication::setApplicationName(QString::fromLatin1(kClientApplicationName));
    InstallQtTranslations(InterfaceLocale(systemLanguage));
}

void UseQtEventDispatcher() {
    qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}
