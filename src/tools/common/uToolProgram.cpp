/*
 * Prepares a tool's log and tells from the environment whether it can open a window.
 */
#include "uToolProgram.h"

#include <cstdlib>

#include "uLog.h"

void ConfigureToolLog(const std::string& folder, const std::string& title) {
    TLogOptions options;
    // A lone "/" keeps its slash, as cutting it would leave an empty folder.
    options.baseFolder =
        folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    options.appTitle = title;
    TLog::Configure(options);
}

bool ToolHasScreen() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset.
        if (value && *value) return true;
    }
    return false;
}
