// The X server's screen as a test looks at it and the window manager as a user asks it, through
// a connection of their own (no Qt), so that a thread beside a busy interface thread can use them.
#pragma once

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace testing_support {

class XScreen {
public:
    XScreen() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~XScreen() { xcb_disconnect(connection_); }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool ok() const { return screen_ != nullptr; }

    // What the screen shows in area (screen coordinates) now; null when it cannot be read.
    QImage Grab(const QRect& area)
    {
        if (!ok())
            return QImage();
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
        if (!reply)
            return QImage();
        QImage image;
        // 24-bit colour is kept in 32 bits a pixel, blue first: Qt's RGB32.
        if (xcb_get_image_data_length(reply) == area.width() * area.height() * 4)
            image = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

    // Asks the window manager to close window, as its close box does.
    void RequestClose(std::uint32_t window)
    {
        if (!ok())
            return;
        static const char kName[] = "_NET_CLOSE_WINDOW";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr);
        if (!atom)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom->atom;
        event.data.data32[1] = 2;  // from a pager, as a user's request
        std::free(atom);
        xcb_send_event(connection_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace testing_support
