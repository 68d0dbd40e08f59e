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
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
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

// What the thread that opens the buses shares with the inhibitor, which may
// be gone before a bus answers.
struct BusOpening
{
    std::mutex mutex;
    QObject *receiver = nullptr; // null once the inhibitor is gone
};

// Runs `work` on the receiver's thread, unless the receiver is gone (a queued
// call to an object that is then deleted is dropped with it).
template <typename Work> void postTo(BusOpening &opening, Work work)
{
    const std::lock_guard lock(opening.mutex);
    if (opening.receiver != nullptr) {
        QMetaObject::invokeMethod(opening.receiver, std::move(work), Qt::QueuedConnection);
    }
}

// A bus as the inhibitor sees it.
struct Bus
{
    enum class Phase
    {
        Unopened,
        Opening,
        Ready,
        Missing
    };
    Phase phase = Phase::Unopened;
    bool late = false; // still opening when its wait ran out
    std::optional<QDBusConnection> connection;
};

} // namespace

struct DBusSessionInhibitor::Private
{
    ~Private();

    // Parent of the pending calls' watchers: when it goes, their answers are
    // dropped (and a dropped descriptor closes).
    QObject context;
    // Moves on with every inhibit() and release(): an answer to an older
    // request is given back as soon as it arrives.
    unsigned generation = 0;
    bool wanted = false;

    // Opened once, on a thread of their own: connecting waits for the bus
    // daemon's answer, and a daemon that hangs would never give it.
    std::shared_ptr<BusOpening> opening;
    Bus system;
    Bus session;

    QDBusUnixFileDescriptor logindFd; // closing it ends logind's inhibitor
    std::optional<uint> screenSaverCookie;
    std::optional<QDBusObjectPath> portalRequest;

    // One line on stderr for each failed kind, for the program's life; the
    // kinds that fail on the same entry share it.
    bool powerWarned = false;
    bool blankWarned = false;
    std::optional<QString> powerWarning;
    std::optional<QString> blankWarning;
    int outstanding = 0; // bus openings and calls not answered yet

    void openBuses();
    void busOpened(Bus &bus, std::optional<QDBusConnection> connection);
    void busesLate();
    void takeLogind();
    void takeScreenSaver();
    void takePortal(const QDBusError &screenSaverError);
    void giveBack();
    void unInhibitScreenSaver(uint cookie);
    void closePortalRequest(const QDBusObjectPath &request);
    void call(QDBusConnection &bus, const QDBusMessage &message,
              std::function<void(const QDBusPendingCall &)> onAnswer);
    void warnPower(const QString &why);
    void warnBlank(const QString &why);
    void settle();
};

DBusSessionInhibitor::Private::~Private()
{
    if (opening) {
        const std::lock_guard lock(opening->mutex);
        opening->receiver = nullptr;
    }
}

void DBusSessionInhibitor::Private::openBuses()
{
    opening = std::make_shared<BusOpening>();
    opening->receiver = &context;
    system.phase = Bus::Phase::Opening;
    session.phase = Bus::Phase::Opening;
    outstanding += 2;
    QTimer::singleShot(kCallTimeoutMs, &context, [this] { busesLate(); });

    const bool sessionAdvertised = sessionBusAdvertised();
    // The session bus first: Qt connects one bus at a time, so a system bus
    // that never answers would hold it up too.
    std::thread([shared = opening, sessionAdvertised, self = this] {
        std::optional<QDBusConnection> sessionBus;
        if (sessionAdvertised) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected()) {
                sessionBus = bus;
            }
        }
        postTo(*shared, [self, sessionBus] { self->busOpened(self->session, sessionBus); });

        std::optional<QDBusConnection> systemBus;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            systemBus = bus;
        }
        postTo(*shared, [self, systemBus] { self->busOpened(self->system, systemBus); });
    }).detach();
}

void DBusSessionInhibitor::Private::busOpened(Bus &bus, std::optional<QDBusConnection> connection)
{
    bus.phase = connection ? Bus::Phase::Ready : Bus::Phase::Missing;
    bus.connection = std::move(connection);
    if (!bus.late) {
        --outstanding;
    }
    if (wanted) {
        if (&bus == &system) {
            takeLogind();
        } else {
            takeScreenSaver();
        }
    }
    settle();
}

void DBusSessionInhibitor::Private::busesLate()
{
    if (system.phase == Bus::Phase::Opening) {
        system.late = true;
        --outstanding;
        warnPower(QStringLiteral("the system bus does not answer"));
    }
    if (session.phase == Bus::Phase::Opening) {
        session.late = true;
        --outstanding;
        warnBlank(QStringLiteral("the session bus does not answer"));
    }
    settle();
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
    if (system.phase == Bus::Phase::Opening) {
        return; // taken once it is open
    }
    if (!system.connection) {
        warnPower(QStringLiteral("no system bus"));
        return;
    }
    QDBusConnection &bus = *system.connection;
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        warnPower(QStringLiteral("the system bus passes no file descriptors"));
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindInterface, QStringLiteral("Inhibit"));
    message << kLogindWhat << kWho << kWhy << kLogindMode;
    const unsigned asked = generation;
    call(bus, message, [this, asked](const QDBusPendingCall &answer) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
        if (reply.isError()) {
            warnPower(QStringLiteral("logind: %1").arg(reason(reply.error())));
            return;
        }
        // A stale answer's descriptor closes with the reply, releasing it.
        if (asked == generation) {
            logindFd = reply.value();
        }
    });
}

void DBusSessionInhibitor::Private::takeScreenSaver()
{
    if (session.phase == Bus::Phase::Opening) {
        return; // taken once it is open
    }
    if (!session.connection) {
        warnBlank(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("Inhibit"));
    message << kWho << kWhy;
    const unsigned asked = generation;
    call(*session.connection, message, [this, asked](const QDBusPendingCall &answer) {
        const QDBusPendingReply<uint> reply = answer;
        if (reply.isError()) {
            if (asked == generation) {
                takePortal(reply.error());
            }
            return;
        }
        if (asked == generation) {
            screenSaverCookie = reply.value();
        } else {
            unInhibitScreenSaver(reply.value());
        }
    });
}

void DBusSessionInhibitor::Private::takePortal(const QDBusError &screenSaverError)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Inhibit"));
    // No parent window: the portal's identifiers are for its own dialogs.
    message << QString() << kPortalInhibitIdle << QVariantMap{{QStringLiteral("reason"), kWhy}};
    const unsigned asked = generation;
    call(*session.connection, message,
         [this, asked, screenSaverError](const QDBusPendingCall &answer) {
             const QDBusPendingReply<QDBusObjectPath> reply = answer;
             if (reply.isError()) {
                 warnBlank(QStringLiteral("screensaver: %1; portal: %2")
                               .arg(reason(screenSaverError), reason(reply.error())));
                 return;
             }
             if (asked == generation) {
                 portalRequest = reply.value();
             } else {
                 closePortalRequest(reply.value());
             }
         });
}

void DBusSessionInhibitor::Private::unInhibitScreenSaver(uint cookie)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    message << cookie;
    session.connection->send(message);
}

void DBusSessionInhibitor::Private::closePortalRequest(const QDBusObjectPath &request)
{
    session.connection->send(QDBusMessage::createMethodCall(
        kPortalService, request.path(), kPortalRequestInterface, QStringLiteral("Close")));
}

void DBusSessionInhibitor::Private::giveBack()
{
    logindFd = QDBusUnixFileDescriptor();
    if (screenSaverCookie) {
        unInhibitScreenSaver(*screenSaverCookie);
    }
    screenSaverCookie.reset();
    if (portalRequest) {
        closePortalRequest(*portalRequest);
    }
    portalRequest.reset();
}

void DBusSessionInhibitor::Private::warnPower(const QString &why)
{
    if (powerWarned) {
        return;
    }
    powerWarned = true;
    powerWarning = QStringLiteral("%1 (%2)").arg(kPowerKeysActive, why);
}

void DBusSessionInhibitor::Private::warnBlank(const QString &why)
{
    if (blankWarned) {
        return;
    }
    blankWarned = true;
    blankWarning = QStringLiteral("%1 (%2)").arg(kScreenMayBlank, why);
}

void DBusSessionInhibitor::Private::settle()
{
    if (outstanding > 0 || (!powerWarning && !blankWarning)) {
        return;
    }
    QString line = powerWarning.value_or(QString());
    if (powerWarning && blankWarning) {
        line += QStringLiteral("; ");
    }
    line += blankWarning.value_or(QString());
    std::fprintf(stderr, "zumbo: in toddler mode, %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    powerWarning.reset();
    blankWarning.reset();
}

DBusSessionInhibitor::DBusSessionInhibitor() : d(std::make_unique<Private>()) {}

DBusSessionInhibitor::~DBusSessionInhibitor()
{
    d->giveBack();
}

void DBusSessionInhibitor::inhibit()
{
    if (d->wanted) {
        return;
    }
    d->wanted = true;
    ++d->generation;
    if (!d->opening) {
        d->openBuses(); // takes them once the buses are open
        return;
    }
    d->takeLogind();
    d->takeScreenSaver();
    d->settle();
}

void DBusSessionInhibitor::release()
{
    if (!d->wanted) {
        return;
    }
    d->wanted = false;
    ++d->generation;
    d->giveBack();
}

} // namespace zumbo::toddler
