#pragma once

#include <QLocale>
#include <QString>

// Qt's own texts (the standard buttons of message boxes, input boxes, file
// dialogs) in the interface language, from Qt's catalogues (Debian:
// qt6-translations-l10n).

// The interface locale of a [System] SystemLanguage value: English for an
// English language, Simplified Chinese for any other (the built-in texts are
// Chinese).
QLocale InterfaceLocale(const QString& systemLanguage);

// Installs Qt's catalogue for the locale into the running application,
// replacing one installed before; English needs none. folder empty: where Qt's
// translations are installed. False, with a WARN, when the catalogue is not
// there: Qt's texts then stay English.
bool InstallQtTranslations(const QLocale& locale, const QString& folder = QString());
