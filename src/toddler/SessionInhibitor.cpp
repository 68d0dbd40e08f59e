#include "toddler/SessionInhibitor.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dbus/dbus.h>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zumbo::toddler {

namespace {

// How long a bus or a service may take to answer one call before the
// inhibitor gives up on it and says so.
constexpr int kCallTimeoutMs = 5000;
// Longer than opening a bus and a call with its check can take together.
constexpr int kBackstopMs = 2 * kCallTimeoutMs + 2000;
// How long the destructor waits for the last calls to go out.
constexpr auto kFarewellWait = std::chrono::milliseconds(300);

constexpr char kWho[] = "Zumbo";
constexpr char kWhy[] = "Toddler mode is on";

constexpr char kBusService[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kBusInterface[] = "org.freedesktop.DBus";

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindInterface[] = "org.freedesktop.login1.Manager";
constexpr char kLogindWhat[] =
    "handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch";
constexpr char kLogindMode[] = "block";

constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInterface[] = "org.freedesktop.portal.Inhibit";
constexpr char kPortalRequestInterface[] = "org.freedesktop.portal.Request";
constexpr std::uint32_t kPortalInhibitIdle = 8;

constexpr char kDefaultSystemBus[] = "unix:path=/var/run/dbus/system_bus_socket";

const QString kPowerKeysActive =
    QStringLiteral("the power, suspend and hibernate keys and the lid switch stay active");
const QString kScreenMayBlank = QStringLiteral("the screen may blank");

// Where the session's bus is, if the session says: its address, or the
// socket in the runtime folder. Never a bus of our own (autolaunch).
std::optional<std::string> sessionBusAddress()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return std::string(address);
    }
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return std::nullopt;
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st = {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return std::nullopt;
    }
    char *escaped = dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + (escaped != nullptr ? escaped : "");
    dbus_free(escaped);
    return result;
}

std::string systemBusAddress()
{
    const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? std::string(address) : kDefaultSystemBus;
}

// A descriptor that closes when the last copy of its holder goes, so that an
// answer dropped on the way (its receiver gone, or no longer wanted) gives
// the inhibitor back.
struct OwnedFd
{
    explicit OwnedFd(int value) : fd(value) {}
    ~OwnedFd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    int fd;
};

// What one call brought back, read on the bus's thread.
struct Answer
{
    enum class Kind
    {
        Value,
        NoReply,   // the service did not answer in time; the bus did
        BusSilent, // nor did the bus itself
        NoService,
        Refused
    };
    Kind kind = Kind::Refused;
    QString message; // for Refused
    std::shared_ptr<OwnedFd> fd;
    std::uint32_t cookie = 0;
    std::string path;
};

// The inhibitor's end of the buses' threads: answers are queued to it, and
// dropped once it is gone.
struct Mailbox
{
    std::mutex mutex;
    QObject *receiver = nullptr;

    template <typename Work> void post(Work work)
    {
        const std::lock_guard lock(mutex);
        if (receiver != nullptr) {
            QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
        }
    }
};

// One bus, on a thread of its own: connecting and every call wait there, so
// a bus that stops answering holds up nothing but its own calls, and never
// the other bus (one shared connection thread would stall both).
class BusThread
{
public:
    enum class Opened
    {
        Ready,
        Missing, // nothing listens there, or no address
        Silent   // it took the connection and never answered
    };

    explicit BusThread(std::optional<std::string> address) : m_state(std::make_shared<State>())
    {
        dbus_threads_init_default();
        m_state->address = std::move(address);
        std::thread(run, m_state).detach();
    }
    // Lets the thread end after the jobs already posted; waits a moment for
    // them (the last give-backs) and then leaves them to finish on their own.
    ~BusThread()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
        m_state->idle.wait_for(lock, kFarewellWait, [this] { return m_state->done; });
    }
    BusThread(const BusThread &) = delete;
    BusThread &operator=(const BusThread &) = delete;

    // Runs `job` on the bus's thread with its connection, opened first if it
    // is not (again, after a failure or a disconnection): null when the bus
    // cannot be had, and `opened` says why.
    void post(std::function<void(DBusConnection *, Opened)> job)
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        m_state->wake.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void(DBusConnection *, Opened)>> jobs;
        bool stopping = false;
        bool done = false;
        std::optional<std::string> address;
        DBusConnection *connection = nullptr; // this thread's alone
    };

    static Opened open(State &state)
    {
        if (state.connection != nullptr && dbus_connection_get_is_connected(state.connection)) {
            return Opened::Ready;
        }
        if (state.connection != nullptr) {
            dbus_connection_close(state.connection);
            dbus_connection_unref(state.connection);
            state.connection = nullptr;
        }
        if (!state.address) {
            return Opened::Missing;
        }
        DBusError error;
        dbus_error_init(&error);
        // A private connection registered here with a timeout of our own:
        // libdbus's shared ones would end the process when the bus goes away,
        // and its registration waits 25 s for a bus that does not answer.
        DBusConnection *connection = dbus_connection_open_private(state.address->c_str(), &error);
        if (connection == nullptr) {
            dbus_error_free(&error);
            return Opened::Missing;
        }
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        DBusMessage *hello =
            dbus_message_new_method_call(kBusService, kBusPath, kBusInterface, "Hello");
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(connection, hello, kCallTimeoutMs, &error);
        dbus_message_unref(hello);
        const char *name = nullptr;
        if (reply != nullptr &&
            dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            dbus_bus_set_unique_name(connection, name)) {
            dbus_message_unref(reply);
            state.connection = connection;
            return Opened::Ready;
        }
        const bool silent = dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
                            dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT);
        dbus_error_free(&error);
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return silent ? Opened::Silent : Opened::Missing;
    }

    static void run(std::shared_ptr<State> state)
    {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->jobs.empty()) {
                break;
            }
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            const Opened opened = open(*state);
            job(state->connection, opened);
            lock.lock();
        }
        if (state->connection != nullptr) {
            dbus_connection_flush(state->connection);
            dbus_connection_close(state->connection);
            dbus_connection_unref(state->connection);
            state->connection = nullptr;
        }
        state->done = true;
        state->idle.notify_all();
    }

    std::shared_ptr<State> m_state;
};

// The bus daemon answers a call of its own: a service that did not answer
// is at fault, not the bus.
bool busAnswers(DBusConnection *connection)
{
    DBusMessage *ping = dbus_message_new_method_call(kBusService, kBusPath, kBusInterface, "GetId");
    DBusMessage *reply =
        dbus_connection_send_with_reply_and_block(connection, ping, kCallTimeoutMs / 5, nullptr);
    dbus_message_unref(ping);
    if (reply == nullptr) {
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

// Calls a method and reads the one value of `type` it returns (or none).
Answer callFor(DBusConnection *connection, DBusMessage *message, int type)
{
    Answer answer;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply =
        dbus_connection_send_with_reply_and_block(connection, message, kCallTimeoutMs, &error);
    if (reply == nullptr) {
        if (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
            dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT)) {
            answer.kind = busAnswers(connection) ? Answer::Kind::NoReply : Answer::Kind::BusSilent;
        } else if (dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) ||
                   dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            answer.kind = Answer::Kind::NoService;
        } else {
            answer.kind = Answer::Kind::Refused;
            answer.message =
                QString::fromUtf8(error.message != nullptr ? error.message : error.name)
                    .simplified();
        }
        dbus_error_free(&error);
        return answer;
    }
    bool read = false;
    if (type == DBUS_TYPE_UNIX_FD) {
        int fd = -1;
        read = dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
        if (read) {
            answer.fd = std::make_shared<OwnedFd>(fd);
        }
    } else if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t cookie = 0;
        read = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        answer.cookie = cookie;
    } else {
        const char *path = nullptr;
        read =
            dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        if (read) {
            answer.path = path;
        }
    }
    dbus_message_unref(reply);
    if (!read) {
        answer.kind = Answer::Kind::Refused;
        answer.message = QStringLiteral("an answer of the wrong type");
        dbus_error_free(&error);
        return answer;
    }
    answer.kind = Answer::Kind::Value;
    return answer;
}

void sendAndForget(DBusConnection *connection, DBusMessage *message)
{
    dbus_message_set_no_reply(message, TRUE);
    dbus_connection_send(connection, message, nullptr);
    dbus_connection_flush(connection);
}

DBusMessage *screenSaverUnInhibit(std::uint32_t cookie)
{
    DBusMessage *message = dbus_message_new_method_call(kScreenSaverService, kScreenSaverPath,
                                                        kScreenSaverInterface, "UnInhibit");
    dbus_uint32_t value = cookie;
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    return message;
}

DBusMessage *portalClose(const std::string &request)
{
    return dbus_message_new_method_call(kPortalService, request.c_str(), kPortalRequestInterface,
                                        "Close");
}

// A failed call's cause, short enough for the one line.
QString reason(const Answer &answer, const char *bus)
{
    switch (answer.kind) {
    case Answer::Kind::NoReply:
        return QStringLiteral("no answer in %1 s").arg(kCallTimeoutMs / 1000);
    case Answer::Kind::BusSilent:
        return QStringLiteral("the %1 bus does not answer").arg(QLatin1String(bus));
    case Answer::Kind::NoService:
        return QStringLiteral("no such service");
    default:
        return answer.message;
    }
}

} // namespace

struct DBusSessionInhibitor::Private
{
    ~Private();

    // Answers from the buses' threads are run here; they are dropped with it.
    QObject context;
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    // Moves on with every inhibit() and release(): an answer to an older
    // request is given back as soon as it arrives.
    unsigned generation = 0;
    bool wanted = false;

    // Started on the first entry, so that normal mode touches no bus.
    std::unique_ptr<BusThread> system;
    std::unique_ptr<BusThread> session;

    std::shared_ptr<OwnedFd> logindFd; // closing it ends logind's inhibitor
    std::optional<std::uint32_t> screenSaverCookie;
    std::optional<std::string> portalRequest;

    // One line on stderr for each failed kind, for the program's life; the
    // kinds that fail on the same entry share it, once both have answered or
    // given up.
    bool powerWarned = false;
    bool blankWarned = false;
    std::optional<QString> powerWarning;
    std::optional<QString> blankWarning;
    int outstanding = 0; // calls not answered yet, of both kinds

    void takeLogind();
    void takeScreenSaver();
    void takePortal(const QString &screenSaverReason);
    void giveBack();
    void warnPower(const QString &why);
    void warnBlank(const QString &why);
    void settle();

    // Runs `build` and the call on `bus`'s thread, and `onAnswer` back here;
    // `onBus` says what to report when the bus itself cannot be had.
    void call(BusThread &bus, const char *busName, std::function<DBusMessage *()> build, int type,
              std::function<void(const Answer &)> onAnswer,
              std::function<void(const QString &)> onNoBus);
    void send(BusThread &bus, std::function<DBusMessage *()> build);
};

DBusSessionInhibitor::Private::~Private()
{
    const std::lock_guard lock(mailbox->mutex);
    mailbox->receiver = nullptr;
}

void DBusSessionInhibitor::Private::call(BusThread &bus, const char *busName,
                                         std::function<DBusMessage *()> build, int type,
                                         std::function<void(const Answer &)> onAnswer,
                                         std::function<void(const QString &)> onNoBus)
{
    ++outstanding;
    // Every wait on the bus's thread is bounded (connecting, the call, the
    // check on the bus), so this only backs them up: a connect() that a full
    // listen queue holds forever still gets its line.
    auto answered = std::make_shared<bool>(false);
    QTimer::singleShot(kBackstopMs, &context, [this, answered, busName, onNoBus] {
        if (!*answered) {
            *answered = true;
            --outstanding;
            onNoBus(QStringLiteral("the %1 bus does not answer").arg(QLatin1String(busName)));
            settle();
        }
    });
    auto finish = [this, answered](auto work) {
        if (*answered) {
            return false;
        }
        *answered = true;
        --outstanding;
        work();
        settle();
        return true;
    };
    bus.post([mailbox = mailbox, build = std::move(build), type, busName,
              onAnswer = std::move(onAnswer), onNoBus = std::move(onNoBus),
              finish](DBusConnection *connection, BusThread::Opened opened) {
        if (connection == nullptr) {
            const QString why =
                opened == BusThread::Opened::Silent
                    ? QStringLiteral("the %1 bus does not answer").arg(QLatin1String(busName))
                    : QStringLiteral("no %1 bus").arg(QLatin1String(busName));
            mailbox->post([finish, onNoBus, why] { finish([&] { onNoBus(why); }); });
            return;
        }
        DBusMessage *message = build();
        const Answer answer = callFor(connection, message, type);
        dbus_message_unref(message);
        mailbox->post([finish, onAnswer, answer] { finish([&] { onAnswer(answer); }); });
    });
}

void DBusSessionInhibitor::Private::send(BusThread &bus, std::function<DBusMessage *()> build)
{
    bus.post([build = std::move(build)](DBusConnection *connection, BusThread::Opened) {
        if (connection != nullptr) {
            DBusMessage *message = build();
            sendAndForget(connection, message);
            dbus_message_unref(message);
        }
    });
}

void DBusSessionInhibitor::Private::takeLogind()
{
    const unsigned asked = generation;
    call(
        *system, "system",
        [] {
            DBusMessage *message = dbus_message_new_method_call(kLogindService, kLogindPath,
                                                                kLogindInterface, "Inhibit");
            const char *what = kLogindWhat;
            const char *who = kWho;
            const char *why = kWhy;
            const char *mode = kLogindMode;
            dbus_message_append_args(message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                                     DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode,
                                     DBUS_TYPE_INVALID);
            return message;
        },
        DBUS_TYPE_UNIX_FD,
        [this, asked](const Answer &answer) {
            if (answer.kind == Answer::Kind::BusSilent) {
                warnPower(reason(answer, "system"));
                return;
            }
            if (answer.kind != Answer::Kind::Value) {
                warnPower(QStringLiteral("logind: %1").arg(reason(answer, "system")));
                return;
            }
            // A stale answer's descriptor closes with the answer, releasing it.
            if (asked == generation) {
                logindFd = answer.fd;
            }
        },
        [this](const QString &why) { warnPower(why); });
}

void DBusSessionInhibitor::Private::takeScreenSaver()
{
    const unsigned asked = generation;
    call(
        *session, "session",
        [] {
            DBusMessage *message = dbus_message_new_method_call(
                kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, "Inhibit");
            const char *who = kWho;
            const char *why = kWhy;
            dbus_message_append_args(message, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                                     DBUS_TYPE_INVALID);
            return message;
        },
        DBUS_TYPE_UINT32,
        [this, asked](const Answer &answer) {
            if (answer.kind == Answer::Kind::BusSilent) {
                warnBlank(reason(answer, "session"));
                return;
            }
            if (answer.kind != Answer::Kind::Value) {
                if (asked == generation) {
                    takePortal(reason(answer, "session"));
                }
                return;
            }
            if (asked == generation) {
                screenSaverCookie = answer.cookie;
            } else {
                const std::uint32_t cookie = answer.cookie;
                send(*session, [cookie] { return screenSaverUnInhibit(cookie); });
            }
        },
        [this](const QString &why) { warnBlank(why); });
}

void DBusSessionInhibitor::Private::takePortal(const QString &screenSaverReason)
{
    const unsigned asked = generation;
    call(
        *session, "session",
        [] {
            DBusMessage *message = dbus_message_new_method_call(kPortalService, kPortalPath,
                                                                kPortalInterface, "Inhibit");
            // No parent window: the portal's identifiers are for its own dialogs.
            const char *window = "";
            dbus_uint32_t flags = kPortalInhibitIdle;
            DBusMessageIter args;
            DBusMessageIter options;
            DBusMessageIter entry;
            DBusMessageIter value;
            const char *key = "reason";
            const char *why = kWhy;
            dbus_message_iter_init_append(message, &args);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &window);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
            dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
            dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &why);
            dbus_message_iter_close_container(&entry, &value);
            dbus_message_iter_close_container(&options, &entry);
            dbus_message_iter_close_container(&args, &options);
            return message;
        },
        DBUS_TYPE_OBJECT_PATH,
        [this, asked, screenSaverReason](const Answer &answer) {
            if (answer.kind != Answer::Kind::Value) {
                warnBlank(QStringLiteral("screensaver: %1; portal: %2")
                              .arg(screenSaverReason, reason(answer, "session")));
                return;
            }
            if (asked == generation) {
                portalRequest = answer.path;
            } else {
                const std::string request = answer.path;
                send(*session, [request] { return portalClose(request); });
            }
        },
        [this](const QString &why) { warnBlank(why); });
}

void DBusSessionInhibitor::Private::giveBack()
{
    logindFd.reset();
    if (screenSaverCookie) {
        const std::uint32_t cookie = *screenSaverCookie;
        send(*session, [cookie] { return screenSaverUnInhibit(cookie); });
    }
    screenSaverCookie.reset();
    if (portalRequest) {
        const std::string request = *portalRequest;
        send(*session, [request] { return portalClose(request); });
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

DBusSessionInhibitor::DBusSessionInhibitor() : d(std::make_unique<Private>())
{
    d->mailbox->receiver = &d->context;
}

DBusSessionInhibitor::~DBusSessionInhibitor()
{
    if (d->session) {
        d->giveBack();
    }
}

void DBusSessionInhibitor::inhibit()
{
    if (d->wanted) {
        return;
    }
    d->wanted = true;
    ++d->generation;
    if (!d->system) {
        d->system = std::make_unique<BusThread>(systemBusAddress());
        d->session = std::make_unique<BusThread>(sessionBusAddress());
    }
    d->takeLogind();
    d->takeScreenSaver();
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
