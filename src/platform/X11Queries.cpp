#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

std::uint32_t X11WindowSystem::Impl::cardinal(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type)
{
    if (conn == nullptr || window == 0 || property == 0) {
        return 0;
    }
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, window, property, type, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(r.get()), sizeof value);
    return value;
}

bool X11WindowSystem::Impl::exists(xcb_window_t window)
{
    if (conn == nullptr || window == 0) {
        return false;
    }
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
    return static_cast<bool>(r);
}

bool X11WindowSystem::Impl::windowManagerRunning()
{
    const xcb_window_t check = cardinal(root, netSupportingWmCheck, XCB_ATOM_WINDOW);
    return check != 0 && exists(check);
}

} // namespace zumbo::platform
