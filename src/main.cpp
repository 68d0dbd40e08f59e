// Zumbo, a keyboard drum machine.

#include "banks/BankLocations.h"
#include "engine/Bass.h"
#include "engine/StreamNames.h"
#include "platform/X11WindowSystem.h"
#include "shell/CommandLine.h"
#include "shell/Startup.h"
#include "shell/Version.h"
#include "shell/frmMain.h"
#include "toddler/SessionInhibitor.h"
#include "toddler/ToddlerController.h"
#include "toddler/WaylandGrab.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The id the desktop entry, the icon and the AppStream data share.
constexpr char kDesktopId[] = "org.example.Zumbo";

// Decoded samples are large and freed a bank at a time. glibc's threshold
// for giving an allocation its own mapping grows with every large block
// freed, after which freed banks stay in the heap and the process keeps
// their memory; a fixed threshold returns each freed bank to the system.
constexpr int kOwnMappingBytes = 256 * 1024;

// A bus address of a transport no D-Bus library knows: connecting fails at
// once, and none of them autolaunches a bus instead.
constexpr char kNoSessionBus[] = "disabled:";

// Exit status of a start that cannot show a window.
constexpr int kNoDisplayStatus = 1;
// Exit status of a command line the program does not understand.
constexpr int kUsageStatus = 2;

// The value of Qt's option `name` (-name VALUE, --name VALUE or -name=VALUE),
// as Qt will read it before the application object exists.
std::optional<std::string> qtOption(int argc, char **argv, const char *name)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            continue;
        }
        arg += (arg[1] == '-') ? 2 : 1;
        if (std::strncmp(arg, name, length) != 0) {
            continue;
        }
        if (arg[length] == '=') {
            return std::string(arg + length + 1);
        }
        if (arg[length] == '\0' && i + 1 < argc) {
            return std::string(argv[i + 1]);
        }
    }
    return std::nullopt;
}

// Why an X11 start would fail, checked before Qt tries and aborts. Other
// platforms (Wayland, offscreen) and lists of fallbacks are left to Qt.
std::optional<std::string> displayProblem(int argc, char **argv)
{
    const char *platformEnv = std::getenv("QT_QPA_PLATFORM");
    const std::string platform =
        qtOption(argc, argv, "platform").value_or(platformEnv != nullptr ? platformEnv : "");
    // Qt takes the first platform of a list that starts.
    const std::string first = platform.substr(0, platform.find(';'));
    if (first.rfind("wayland", 0) == 0) {
        return std::string("toddler mode's lock works on X11 only, and QT_QPA_PLATFORM (or "
                           "-platform) asks for Wayland; unset it, or set it to xcb, to run on "
                           "XWayland");
    }
    if (!platform.empty() && first.rfind("xcb", 0) != 0) {
        return std::nullopt; // offscreen and the like are left to Qt
    }
    const char *displayEnv = std::getenv("DISPLAY");
    const std::string display =
        qtOption(argc, argv, "display").value_or(displayEnv != nullptr ? displayEnv : "");
    if (display.empty()) {
        const char *wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0') {
            return std::string("no X display to open (WAYLAND_DISPLAY is set, DISPLAY is not): "
                               "Zumbo runs on XWayland, which this Wayland session does not "
                               "offer");
        }
        return std::string(
            "no display to open (DISPLAY is not set); Zumbo needs a graphical session");
    }
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return "cannot open display \"" + display + "\"";
    }
    return std::nullopt;
}

// A fatal error while Qt connects to the window system ends the program
// with one line and the no-display status instead of an abort.
QtMessageHandler g_qtHandler = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        const QString firstLine = message.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "zumbo: cannot start the graphical interface: %s\n",
                     firstLine.toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(kNoDisplayStatus);
    }
    if (g_qtHandler != nullptr) {
        g_qtHandler(type, context, message);
    }
}

// libdbus (under Qt's accessibility bridge and SDL) and GDBus start a session
// bus of their own when none is advertised and an X display is set. That bus
// outlives the program and writes to ~/.dbus. A session that has a bus says
// where it is; without one, an address no library can use keeps them all from
// starting one, and whatever wants a bus does without. Programs the user
// starts from here (the browser) inherit it: they would only start a stray
// bus of their own.
void keepSessionBusFromAutolaunching()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus = {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode)) {
        return; // every library looks there itself
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
}

// The sound server's mixer lists the program by these names and the
// desktop entry's icon.
void nameAudioStream()
{
    zumbo::engine::nameOutputStreams(
        {zumbo::shell::kApplicationName, kDesktopId, "Drum pads", "Music"});
}

// What toddler mode holds and how loud it plays, from the command line and
// the environment, and what the session lets through its lock.
void setUpToddlerMode(zumbo::shell::frmMain &form, zumbo::toddler::DBusSessionInhibitor &inhibitor,
                      const zumbo::shell::CommandLine &options, const char *argv0)
{
    using namespace zumbo;
    form.toddler().setSessionInhibitor(&inhibitor);
    form.setLoudness(options.matchLoudness,
                     shell::toddlerCeilingDb(options, std::getenv(shell::kToddlerCeilingVariable)));
    // Under Wayland, whether the X11 grab binds the compositor too; its
    // WM_CLASS is how GNOME's rules know the window (Qt names the instance
    // after the program's file).
    const std::string resourceName = std::filesystem::path(argv0).filename().string();
    form.toddler().setDesktopLeak(toddler::whatGetsThrough(
        toddler::probeWaylandSession(), resourceName, zumbo::shell::kApplicationName));
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace zumbo;
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);

    // Everything that needs no window is settled before Qt connects to the
    // display.
    const shell::CommandLine early =
        shell::parseCommandLine(argc, argv, shell::OtherOptions::Leave);
    if (!early.error.empty()) {
        std::fprintf(stderr, "zumbo: %s\nTry 'zumbo --help' for more information.\n",
                     early.error.c_str());
        return kUsageStatus;
    }
    banks::BankLocations locations =
        early.samples
            ? banks::BankLocations::only(*early.samples)
            : banks::BankLocations::standard(banks::findProgramFolder(argv[0]), std::getenv);
    if (early.help || early.version) {
        std::fputs(early.help ? shell::helpText(locations.searched()).c_str()
                              : shell::versionText().c_str(),
                   stdout);
        return 0;
    }
    // The lock needs X11, so under Wayland the program runs on XWayland,
    // unless the user chose a platform; programs it starts get the choice back.
    const bool defaultPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (defaultPlatform) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (const std::optional<std::string> problem = displayProblem(argc, argv)) {
        std::fprintf(stderr, "zumbo: %s\n", problem->c_str());
        return kNoDisplayStatus;
    }
    keepSessionBusFromAutolaunching();
    nameAudioStream();

    // Before the application object, so the window's WM_CLASS carries them.
    QCoreApplication::setApplicationName(QString::fromUtf8(shell::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(shell::kApplicationVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));

    g_qtHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    if (defaultPlatform) {
        qunsetenv("QT_QPA_PLATFORM");
    }

    const shell::CommandLine options =
        shell::parseCommandLine(argc, argv, shell::OtherOptions::Refuse);
    if (!options.error.empty()) {
        std::fprintf(stderr, "zumbo: %s\nTry 'zumbo --help' for more information.\n",
                     options.error.c_str());
        return kUsageStatus;
    }

    toddler::DBusSessionInhibitor inhibitor;
    engine::Bass bass;
    platform::X11WindowSystem windowSystem;
    shell::frmMain form(bass, windowSystem, std::move(locations));
    QGuiApplication::setWindowIcon(form.windowIcon());
    setUpToddlerMode(form, inhibitor, options, argv[0]);

    shell::BassStartupAudio audio(bass, [&form] { return form.ended(); });
    shell::QtStartupHost host;
    if (!shell::Form_Load(form, audio, host)) {
        return shell::kStartupFailedStatus;
    }
    if (options.toddler) {
        // Once the event loop runs, as if the banner had been double-clicked.
        QTimer::singleShot(0, &form, [&form] { form.toddler().Image1_DblClick(); });
    }
    return app.exec();
}
