#pragma once

#include <QString>

// The client program's name: the application's, the log's, its boxes' caption.
extern const char* const kClientApplicationName;

// The application's set-up before the first window: its name, with no display
// name (Qt would append that to every window's caption), and Qt's own texts
// in the interface language of a [System] SystemLanguage value.
void SetUpClientApplication(const QString& systemLanguage);
