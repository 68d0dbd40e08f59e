#include "toddler/SessionInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <optional>

namespace zumbo::toddler {

namespace {

// The calls never block, so this only bounds how long a service that does
// not answer keeps its warning back (and the caller's bookkeeping open).
constexpr int kCallTimeoutMs = 5000;

const QString kWho = QStringLiteral("Zumbo");
const QString kWhy = QStringLiteral("Toddler mode is on");

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindWhat =
    QStringLiteral("handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch");
const QString kLogindMode = QStringLiteral("block");

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint kPortalInhibitIdle = 8;

const QString kPowerKeysActive =
    QStringLiteral("the power, suspend and hibernate keys and the lid switch stay active");
const QString kScreenMayBlank = QStringLiteral("the screen may blank");

// Without an address, libdbus would try to autolaunch a bus of its own for the
// X display; a session that has a bus says where it is.
bool sessionBusAdvertised()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// A failed call's cause, short enough for the one line.
QString reason(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return QStringLiteral("no answer in %1 s").arg(kCallTimeoutMs / 1000);
    case QDBusError::ServiceUnknown:
        return QStringLiteral("no such service");
    default:
        return error.message().simplified();
    }
}

} // namespace

struct DBusSessionInhibitor::Private
{
    // Parent of the pending calls' watchers: when it goes, their answers are
    // dropped (and a dropped descriptor closes).
    QObject context;
    // Moves on with every inhibit() and release(): an answer to an older
    // request is given back as soon as it arrives.
    unsigned generation = 0;
    bool wanted = false;

    bool busesOpened = false;
    std::optional<QDBusConnection> system;
    std::optional<QDBusConnection> session;

    QDBusUnixFileDescriptor logindFd; // closing it ends logind's inhibitor
    std::optional<uint> screenSaverCookie;
    std::optional<QDBusObjectPath> portalRequest;

    // One line on stderr for each failed kind, for the program's life; the
    // kinds that fail on the same entry share it.
    bool powerWarned = false;
    bool blankWarned = false;
    QStringList pendingWarnings;
    int outstanding = 0;

    void openBuses();
    void takeLogind();
    void takeScreenSaver();
    void takePortal(const QDBusError &screenSaverError);
    void giveBack();
    void unInhibitScreenSaver(uint cookie);
    void closePortalRequest(const QDBusObjectPath &request);
    void call(QDBusConnection &bus, const QDBusMessage &message,
              std::function<void(const QDBusPendingCall &)> onAnswer);
    void warn(bool &warned, const QString &what, const QString &why);
    void settle();
};

void DBusSessionInhibitor::Private::openBuses()
{
    if (busesOpened)
        return;
    busesOpened = true;
    QDBusConnection systemBus = QDBusConnection::systemBus();
    if (systemBus.isConnected())
        system = systemBus;
    if (sessionBusAdvertised()) {
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
        if (sessionBus.isConnected())
            session = sessionBus;
    }
}

void DBusSessionInhibitor::Private::call(QDBusConnection &bus, const QDBusMessage &message,
                                         std::function<void(const QDBusPendingCall &)> onAnswer)
{
    ++outstanding;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), &context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                     [this, answer = std::move(onAnswer)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         --outstanding;
                         answer(*finished);
                         settle();
                     });
}

void DBusSessionInhibitor::Private::takeLogind()
{
    if (!system) {
        warn(powerWarned, kPowerKeysActive, QStringLiteral("no system bus"));
        return;
    }
    if (!(system->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        warn(powerWarned, kPowerKeysActive,
             QStringLiteral("the system bus passes no file descriptors"));
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindInterface, QStringLiteral("Inhibit"));
    message << kLogindWhat << kWho << kWhy << kLogindMode;
    const unsigned asked = generation;
    call(*system, message, [this, asked](const QDBusPendingCall &answer) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
        if (reply.isError()) {
            warn(powerWarned, kPowerKeysActive,
                 QStringLiteral("logind: %1").arg(reason(reply.error())));
            return;
        }
        // A stale answer's descriptor closes with the reply, releasing it.
        if (asked == generation)
            logindFd = reply.value();
    });
}

void DBusSessionInhibitor::Private::takeScreenSaver()
{
    if (!session) {
        warn(blankWarned, kScreenMayBlank, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("Inhibit"));
    message << kWho << kWhy;
    const unsigned asked = generation;
    call(*session, message, [this, asked](const QDBusPendingCall &answer) {
        const QDBusPendingReply<uint> reply = answer;
        if (reply.isError()) {
            if (asked == generation)
                takePortal(reply.error());
            return;
        }
        if (asked == generation)
            screenSaverCookie = reply.value();
        else
            unInhibitScreenSaver(reply.value());
    });
}

void DBusSessionInhibitor::Private::takePortal(const QDBusError &screenSaverError)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Inhibit"));
    // No parent window: the portal's identifiers are for its own dialogs.
    message << QString() << kPortalInhibitIdle << QVariantMap{{QStringLiteral("reason"), kWhy}};
    const unsigned asked = generation;
    call(*session, message, [this, asked, screenSaverError](const QDBusPendingCall &answer) {
        const QDBusPendingReply<QDBusObjectPath> reply = answer;
        if (reply.isError()) {
            warn(blankWarned, kScreenMayBlank,
                 QStringLiteral("screensaver: %1; portal: %2")
                     .arg(reason(screenSaverError), reason(reply.error())));
            return;
        }
        if (asked == generation)
            portalRequest = reply.value();
        else
            closePortalRequest(reply.value());
    });
}

void DBusSessionInhibitor::Private::unInhibitScreenSaver(uint cookie)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    message << cookie;
    session->send(message);
}

void DBusSessionInhibitor::Private::closePortalRequest(const QDBusObjectPath &request)
{
    session->send(QDBusMessage::createMethodCall(kPortalService, request.path(),
                                                 kPortalRequestInterface, QStringLiteral("Close")));
}

void DBusSessionInhibitor::Private::giveBack()
{
    logindFd = QDBusUnixFileDescriptor();
    if (screenSaverCookie)
        unInhibitScreenSaver(*screenSaverCookie);
    screenSaverCookie.reset();
    if (portalRequest)
        closePortalRequest(*portalRequest);
    portalRequest.reset();
}

void DBusSessionInhibitor::Private::warn(bool &warned, const QString &what, const QString &why)
{
    if (warned)
        return;
    warned = true;
    pendingWarnings << QStringLiteral("%1 (%2)").arg(what, why);
}

void DBusSessionInhibitor::Private::settle()
{
    if (outstanding > 0 || pendingWarnings.isEmpty())
        return;
    std::fprintf(stderr, "zumbo: in toddler mode, %s\n",
                 pendingWarnings.join(QStringLiteral("; ")).toLocal8Bit().constData());
    std::fflush(stderr);
    pendingWarnings.clear();
}

DBusSessionInhibitor::DBusSessionInhibitor() : d(std::make_unique<Private>()) {}

DBusSessionInhibitor::~DBusSessionInhibitor()
{
    d->giveBack();
}

void DBusSessionInhibitor::inhibit()
{
    if (d->wanted)
        return;
    d->wanted = true;
    ++d->generation;
    d->openBuses();
    d->takeLogind();
    d->takeScreenSaver();
    d->settle();
}

void DBusSessionInhibitor::release()
{
    if (!d->wanted)
        return;
    d->wanted = false;
    ++d->generation;
    d->giveBack();
}

} // namespace zumbo::toddler
