#pragma once
// The shell's own forms that the main window opens through the form registry.

// Registers the About dialog "TTFrmAboutDialog".
void RegisterShellForms();
