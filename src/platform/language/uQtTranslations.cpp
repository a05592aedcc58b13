/*
 * Chooses the locale for Qt's own texts from a language name and keeps at most one catalogue for
 * them installed in the application. Each install first takes out the previous translator, then
 * loads and registers the new one.
 */
#include "uQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "uLog.h"

namespace {

// Main thread only, like the application it belongs to.
QPointer<QTranslator> g_QtTranslator;

}  // namespace

QLocale InterfaceLocale(const QString& systemLanguage) {
    // Matches anywhere in the name, so "US English" counts as English; an empty name gives
    // Chinese.
    if (systemLanguage.contains(QLatin1String("english"), Qt::CaseInsensitive))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool InstallQtTranslations(const QLocale& locale, const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // Comes before the English test, so that switching from Chinese to English also drops the old
    // catalogue. Deleting the translator clears the QPointer by itself.
    if (g_QtTranslator) {
        QCoreApplication::removeTranslator(g_QtTranslator);
        delete g_QtTranslator;
    }
    if (locale.language() == QLocale::English) return true;
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The application owns the translator; the QPointer turns null if the application deletes it
    // first.
    auto* translator = new QTranslator(app);
    // "qt" names the catalogue that pulls in those of the Qt modules.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), from)) {
        KV_LOG_WARN("InstallQtTranslations", "no Qt catalogue for %s in %s: Qt's own texts stay English",
                    locale.name().toUtf8().constData(), from.toUtf8().constData());
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_QtTranslator = translator;
    KV_LOG_INFO("InstallQtTranslations", "Qt's own texts from %s",
                translator->filePath().toUtf8().constData());
    return true;
}
