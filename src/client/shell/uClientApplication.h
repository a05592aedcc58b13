#pragma once

#include <QString>

// The client program's name: the application's, the log's, its boxes' caption.
extern const char* const kClientApplicationName;

// The application's set-up before the first window: its name, with no display
// name (Qt would append that to every window's caption), and Qt's own texts
// in the interface language of a [System] SystemLanguage value.
void SetUpClientApplication(const QString& systemLanguage);

// Before the application object is made: the window thread runs on Qt's own
// event dispatcher, not on GLib's main loop. With a modal form's nested loop
// running inside a dispatched event, GLib 2.74 aborts now and then
// ("g_main_dispatch: assertion failed").
void UseQtEventDispatcher();
