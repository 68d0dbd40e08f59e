#pragma once

// Keeps the session from acting behind the lock while toddler mode is on: the
// power, suspend and hibernate keys and the lid switch would end the session
// under a child's hands, and idle blanking would hide the pads.
//
// ToddlerController calls inhibit() on entry and release() on leave.

#include <memory>

namespace zumbo::toddler {

class SessionInhibitor
{
public:
    virtual ~SessionInhibitor() = default;

    // Takes the inhibitors; returns at once, whatever the services do.
    virtual void inhibit() = 0;
    // Gives back whatever inhibit() took or is still waiting for.
    virtual void release() = 0;
};

// Over D-Bus: logind's blocking inhibitor on the system bus, and on the
// session bus org.freedesktop.ScreenSaver or, where that is missing, the
// desktop portal's Inhibit. Every call is asynchronous, so a slow or hung
// service never holds up the lock. Where a bus or a service is missing or
// refuses, one line on stderr says what stays active, once per kind for the
// program's life; the lock goes on without it. Whatever is held is given back
// on destruction (and by the system when the process ends).
class DBusSessionInhibitor final : public SessionInhibitor
{
public:
    DBusSessionInhibitor();
    ~DBusSessionInhibitor() override;
    DBusSessionInhibitor(const DBusSessionInhibitor &) = delete;
    DBusSessionInhibitor &operator=(const DBusSessionInhibitor &) = delete;

    void inhibit() override;
    void release() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zumbo::toddler
