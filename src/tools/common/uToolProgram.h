#pragma once
// The start of a maintenance tool (its own folder is ProgramFolder()).
#include <string>

// The process log under Log/ of `folder` (with or without a trailing "/").
void ConfigureToolLog(const std::string& folder, const std::string& title);
// Whether a window can be shown: a Qt platform chosen, or a display to reach.
bool ToolHasScreen();
