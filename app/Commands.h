// The command ids of Kestrin's main window, their menu texts and prompts
// (status-bar text, a line feed, tool tip), and the layout of the main
// menu, the tool bar and the list's pop-up menu.
#pragma once
#include <string>

enum CommandId : int {
    // File
    ID_NOTEBOOK_NEW = 32812,
    ID_NOTEBOOK_OPEN = 32773,
    ID_NOTEBOOK_EXPORT = 32774,
    ID_NOTEBOOK_IMPORT = 32814,
    ID_COLLECTION_MAKE = 32813,
    ID_COLLECTION_EDIT = 32824,
    ID_COLLECTION_VIEW = 32825,
    ID_PRINT = 32776,
    ID_APP_EXIT = 57665,
    // Edit
    ID_HAIKU_NEW = 32777,
    ID_HAIKU_REVISE = 32778,
    ID_HAIKU_UNDO = 32800,
    ID_HAIKU_DELETE = 32779,
    ID_HAIKU_UNDELETE = 32798,
    ID_MOVE_TOP = 32804,
    ID_MOVE_BOTTOM = 32805,
    ID_MOVE_BELOW_LAST = 32806,
    ID_MOVE_ABOVE_LAST = 32807,
    ID_MOVE_TO_LINE = 32808,
    ID_MOVE_TO_NOTEBOOK = 32809,
    ID_COPY_TO_NOTEBOOK = 32810,
    ID_SELECT_ALL = 32781,
    ID_SELECT_NONE = 32782,
    ID_SELECT_INVERT = 32783,
    // Search
    ID_SEARCH = 32784,
    ID_SHOW_ALL = 32785,
    ID_SEARCH_PREVIOUS = 32802,
    // View
    ID_SORT_TEXT = 32786,
    ID_SORT_SEASON = 32788,
    ID_SORT_AUTHOR = 32787,
    ID_SORT_DATE = 32789,
    ID_SORT_ASCENDING = 32790,
    ID_SORT_DESCENDING = 32791,
    ID_FONT_LARGEST = 32771,
    ID_FONT_LARGE = 32792,
    ID_FONT_MEDIUM = 32793,
    ID_FONT_SMALL = 32794,
    ID_KIGO = 32780,
    ID_VERTICAL_PANE = 32801,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    // Tools
    ID_BACKUP = 32795,
    ID_RESTORE = 32796,
    ID_REBUILD_INDEX = 32799,
    ID_OPTIONS = 32797,
    ID_PROGRAM_UPDATE = 32819,
    // Help
    ID_HELP_FINDER = 57667,
    ID_CONTEXT_HELP = 57669,  // Shift+F1, no menu item
    ID_HELP = 57670,          // F1, no menu item
    ID_APP_ABOUT = 57664,
    ID_WEB_LINK = 32820,
    ID_SOCIETY_LIST = 32821,
    ID_MANUAL_WORD = 32826,
    ID_MANUAL_PDF = 32827,
    // Tools, beside the update
    ID_MAIL_SEND = 32817,
    ID_MAIL_HISTORY = 32823,
};

struct CommandInfo {
    int id;
    const char* text;    // menu text (CP932)
    const char* prompt;  // status-bar text "\n" tool tip, or null
};

// The command's texts, null for an unknown id.
const CommandInfo* FindCommand(int id);

// One entry of a menu: a command, a separator (id 0, no sub-menu) or a
// sub-menu (id 0, text and sub). An array of entries ends with id -1.
struct MenuEntry {
    int id;
    const char* text;       // sub-menus only
    const MenuEntry* sub;
};

// The six pop-ups of the main menu: title and entries; ends with a null
// title.
struct MenuBarEntry {
    const char* title;
    const MenuEntry* entries;
};
const MenuBarEntry* MainMenuLayout();

// The tool bar's commands, ended by 0 (a separator stands between each two).
const int* ToolBarCommands();

// The list's pop-up menu (its first sub-menu), by position.
const MenuEntry* ListPopupLayout();

// The status-bar part and the tool-tip part of a prompt.
void SplitPrompt(const char* prompt, std::string* status, std::string* tip);
