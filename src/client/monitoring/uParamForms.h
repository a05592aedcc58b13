#pragma once
// The multi-parameter views as the client's form registry makes them.

// Registers "TfrmParamMonitorForm", "TParamPanel", "TFrmParamInfo",
// "TFrmParamManager" and "TFrmDisplayConfig"; the client program calls it
// once at start (a static registration would not survive the static library).
void RegisterParamForms();
