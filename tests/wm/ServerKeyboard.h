// The X server's keyboard, as a person types on it: key presses and
// releases made by the server (XTest), which also repeats a held key.
#pragma once
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/qt/GuiTest.h"

namespace wmtest {

// The key code of a key symbol on the connection's server (a small letter
// or digit as it stands; 0: none).
inline xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, xcb_keysym_t symbol)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        if (syms[i * map->keysyms_per_keycode] == symbol) found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    std::free(map);
    return found;
}

class ServerKeyboard {
public:
    ServerKeyboard() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~ServerKeyboard()
    {
        for (xcb_keycode_t code : down_) Send(XCB_KEY_RELEASE, code);
        xcb_disconnect(connection_);
    }
    ServerKeyboard(const ServerKeyboard&) = delete;
    ServerKeyboard& operator=(const ServerKeyboard&) = delete;

    bool Ok() const { return !xcb_connection_has_error(connection_); }
    xcb_keycode_t Code(xcb_keysym_t symbol) const { return KeyCodeOf(connection_, symbol); }

    void Press(xcb_keycode_t code)
    {
        Send(XCB_KEY_PRESS, code);
        down_.push_back(code);
    }
    void Release(xcb_keycode_t code)
    {
        Send(XCB_KEY_RELEASE, code);
        std::erase(down_, code);
    }
    // The key pressed and released, each half of `ms` apart, the program
    // reading its events meanwhile; with `with` (a modifier) held around it.
    void Type(xcb_keycode_t code, int ms, xcb_keycode_t with = 0)
    {
        if (with) Press(with);
        Press(code);
        testsupport::pumpEvents(ms / 2);
        Release(code);
        if (with) Release(with);
        testsupport::pumpEvents(ms - ms / 2);
    }
    // The key pressed and released at once, with `with` held around it:
    // the program reads both later. For a key that opens or closes a
    // window, whose press is then read inside that window's event loop.
    void Tap(xcb_keycode_t code, xcb_keycode_t with = 0)
    {
        if (with) Press(with);
        Press(code);
        Release(code);
        if (with) Release(with);
    }

protected:
    // Waits until the server has taken what was sent.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;

private:
    void Send(uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(connection_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }

    std::vector<xcb_keycode_t> down_;
};

}  // namespace wmtest
