#include "uClientApplication.h"

#include <QCoreApplication>

#include "uQtTranslations.h"

const char* const kClientApplicationName = "Client";

void SetUpClientApplication(const QString& systemLanguage) {
    QCoreApplication::setApplicationName(QString::fromLatin1(kClientApplicationName));
    InstallQtTranslations(InterfaceLocale(systemLanguage));
}
