#pragma once
// Registers the settings forms that edit server tables under the class
// names the main window opens.
void RegisterSettingsForms();
