#pragma once

#include <cstdint>

// Window message numbers of the server and the client. The numbers are kept
// as the programs have always used them, so that logs, tests and the
// handlers' tables read the same everywhere.

constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_SYSCOMMAND = 274;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;

// wParam values of WM_SYSCOMMAND that the monitoring windows look at.
constexpr std::uint32_t SC_DRAGMOVE = 0xF012;
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_MENUCLICK = 0xF093;

// Server window and its bed status thread. wParam is the bed number unless
// noted.
constexpr std::uint32_t WM_BED_RECORD = 32872;            // lParam 1 start, 0 stop
constexpr std::uint32_t WM_BED_ANALGESIA = 32873;         // lParam analgesia state
constexpr std::uint32_t WM_BED_ANALGESIA_STATUS = 32875;  // lParam status byte / value (also in the client)
constexpr std::uint32_t WM_TRAY_ICON = 33768;             // wParam icon id, lParam mouse message
constexpr std::uint32_t WM_BED_ONLINE = 33769;            // lParam 1 on line, 0 off line
constexpr std::uint32_t WM_BED_ADD_FRAME = 33770;         // lParam 1
constexpr std::uint32_t WM_CONNECTION_COUNT = 33771;      // wParam 1 controllers, 2 clients; lParam count

// Client windows.
constexpr std::uint32_t WM_MONITOR_RELEASE = 1000;  // lParam RELEASE_MONITOR_WINDOW or RELEASE_TAB_PAGE
constexpr std::uint32_t RELEASE_MONITOR_WINDOW = 1001;
constexpr std::uint32_t RELEASE_TAB_PAGE = 1002;
constexpr std::uint32_t WM_VOLUME_CHANGED = 1025;        // master volume changed; no parameters
constexpr std::uint32_t WM_DOCUMENT_DATA_LOADED = 1087;  // archive window to itself; no parameters
constexpr std::uint32_t WM_BED_NEW_DATA = 32868;     // wParam 0, or the item kind for multi-parameter windows
constexpr std::uint32_t WM_BED_BLINK_PHASE = 32869;  // wParam blink phase 0..7
constexpr std::uint32_t WM_BED_ALARM_STATE = 32870;  // wParam 1 alarm active, 0 none
constexpr std::uint32_t WM_ALARM_SOUND = 32871;      // wParam sound level 1..3, 0 stop
constexpr std::uint32_t WM_REFRESH_DEVICE_FORM = 32876;      // no parameters
constexpr std::uint32_t WM_RELOAD_EVENT_DICTIONARY = 32877;  // no parameters
constexpr std::uint32_t WM_BED_LOST_POINTS = 32878;          // wParam number of lost points (gap - 1)
