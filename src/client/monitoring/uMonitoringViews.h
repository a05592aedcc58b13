#pragma once
// The live views of this library under their class names in the client's
// form registry. The program calls it once before its main window is made
// (a static library's own initialisers would be dropped by the linker).
void RegisterMonitoringViews();
