#pragma once
// The live views' forms as the client's form registry makes them.

// Registers "TfrmMonitorForm"; the client program calls it once at start
// (a registration by a static object would not survive the static library).
void RegisterMonitoringForms();
