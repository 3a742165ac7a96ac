// The programs of this build as the suites start them, and what an X server
// of a row's own shows of them.
#pragma once
#include <unistd.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace apptest {

// A program of this build, beside the test programs' folder.
inline std::string BuiltProgram(const char* name)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe(self, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string tests = exe.substr(0, exe.rfind('/'));
    return tests.substr(0, tests.rfind('/')) + "/" + name;
}

// A window of a client is shown on the X server (no window manager runs
// there: the top-level windows are the root's children).
inline bool AWindowShown(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool shown = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        const int count = tree ? xcb_query_tree_children_length(tree) : 0;
        for (int i = 0; i < count && !shown; ++i) {
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, xcb_query_tree_children(tree)[i]), nullptr);
            shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
        }
        free(tree);
    }
    xcb_disconnect(c);
    return shown;
}

}  // namespace apptest
