/*
 * Runs start-up from the missing-bank check to a visible window, along with the ways it can stop
 * before that. Tests that need one ordinary run use the fixture's form, engine and window system
 * through startUp or startUpOk; those that need several runs, or an output that comes and goes,
 * build their own engine, window and host and call Form_Load directly. ScriptedAudio answers in
 * the engine's place where the version or the output's result matters, and FakeServer stands
 * behind a real engine where timing matters. Tests that call Form_Load themselves also put the
 * current folder back to m_oldCurrent.
 */
#include "ShellFixture.h"
#include "banks/PadInputDispatcher.h"
#include "banks/SoundBankStore.h"
#include "controls/OfficeButton.h"
#include "shell/frmWait.h"
#include "support/FakeServer.h"
#include "toddler/ToddlerController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zumbo::shell::test {
namespace {

using platform::HWND;

// Counts the splash windows still alive, shown or hidden, because topLevelWidgets() lists both.
// Zero after start-up therefore means the splash was destroyed, not merely hidden.
int frmWaitCount()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [](QWidget *w) { return qobject_cast<frmWait *>(w) != nullptr; }));
}

class StartupTest : public ShellTest
{
};

// Gives each case its own folder, engine and window, so that no bank, open output or recorded end
// carries over from the case before.
TEST_F(StartupTest, EachFailedCheckShowsItsMessageOverTheSplashAndEnds)
{
    struct Case
    {
        const char *name;
        bool bankFile;   // samples/0 holds a sample
        bool bankFolder; // samples/0 exists
        std::optional<std::uint32_t> version;
        bool initFails;
        QString text;
        QString title;
        // The two expected counts pin the order of the checks: 0 and 0 stop at the bank, 1 and 0
        // stop at the version, 1 and 1 get as far as opening the output.
        int versionCalls;
        int initCalls;
    };
    // The version's high word holds major and minor, so 0x02050000 is 2.5. Newer series are
    // refused just like older ones; an unset version lets the real engine answer.
    const Case cases[] = {
        {"no bank folder", false, false, {}, false, kNoBankText, kNoBankTitle, 0, 0},
        {"empty bank folder", false, true, {}, false, kNoBankText, kNoBankTitle, 0, 0},
        // The bank check comes first: a wrong engine does not matter then.
        {"no bank, wrong engine", false, true, 0x02030000u, true, kNoBankText, kNoBankTitle, 0, 0},
        {"engine 2.3", true, true, 0x02030000u, false, kWrongVersionText, kWrongVersionTitle, 1, 0},
        {"engine 2.5", true, true, 0x02050000u, false, kWrongVersionText, kWrongVersionTitle, 1, 0},
        {"engine 3.4", true, true, 0x03040000u, false, kWrongVersionText, kWrongVersionTitle, 1, 0},
        {"no audio output", true, true, {}, true, kNoAudioText, kNoAudioTitle, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("samples/0"));
        if (c.bankFolder) {
            QDir().mkpath(folder);
        }
        if (c.bankFile) {
            writeWav(folder + QStringLiteral("/A.wav"), 100, 0.5f);
        }
        zumbo::test::OfflineOutput ownOutput;
        engine::Bass engine(ownOutput.factory());
        platform::RecordingWindowSystem windows;
        std::vector<int> formEnds;
        // Declared after the engine and the window system it refers to, so it is destroyed before
        // them. Its callback records ends the window itself asks for; a failed start must end
        // through the host instead, which is why formEnds has to stay empty.
        frmMain window(engine, windows, dir.path(), [&](int s) { formEnds.push_back(s); });
        ScriptedAudio audio(engine);
        audio.version = c.version;
        audio.initFails = c.initFails;
        RecordingStartupHost host(&window);

        EXPECT_FALSE(Form_Load(window, audio, host));

        // ASSERT leaves the test here on a mismatch, because messages[0] is read next.
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, c.text);
        EXPECT_EQ(host.messages[0].title, c.title);
        EXPECT_TRUE(host.messages[0].splashShown);
        EXPECT_FALSE(host.messages[0].mainShown);
        ASSERT_EQ(host.ends.size(), 1u);
        EXPECT_NE(host.ends[0], 0);
        EXPECT_EQ(audio.versionCalls, c.versionCalls);
        EXPECT_EQ(audio.initCalls, c.initCalls);
        // No output was ever opened unless BASS_Init was reached.
        if (c.initCalls == 0) {
            EXPECT_EQ(ownOutput.device(), nullptr);
        }
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.FormReady());
        EXPECT_TRUE(formEnds.empty());
        // Start-up makes the program folder the current one, so the process has to step out of it
        // before `dir` is removed at the end of this pass.
        QDir::setCurrent(m_oldCurrent);
    }
    EXPECT_EQ(frmWaitCount(), 0);
}

TEST_F(StartupTest, AcceptsEveryVersionOfTheSeriesAndAsksForTheDefaultOutput)
{
    writeWav(bankFolder(0) + QStringLiteral("/A.wav"), 100, 0.5f);
    ScriptedAudio audio(bass);
    // The high word 0x0204 is the accepted series and the low word is at its largest, so a check
    // that compared the whole number with 0x02040000 would fail here.
    audio.version = 0x0204FFFFu;
    RecordingStartupHost host;
    ASSERT_TRUE(startUp(audio, host));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.ends.empty());
    EXPECT_EQ(audio.initCalls, 1);
    EXPECT_EQ(audio.initDevice, -1);
    EXPECT_EQ(audio.initFrequency, 44100u);
    // ScriptedAudio starts with flags 1 and a non-null clsid, so the zero here and the null below
    // can only come from the call itself.
    EXPECT_EQ(audio.initFlags, 0u);
    EXPECT_EQ(audio.initClsid, nullptr);
    const HWND main = ws.windowHandle(&form());
    EXPECT_EQ(audio.initWindow, reinterpret_cast<void *>(static_cast<std::uintptr_t>(main)));
}

TEST_F(StartupTest, OnlyQOggInBankZeroStartsTheMachineOnBankZero)
{
    writeOgg(bankFolder(0) + QStringLiteral("/Q.ogg"));
    startUpOk();
    frmMain &f = form();

    EXPECT_TRUE(f.FormReady());
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.toddler().KidMode());
    EXPECT_EQ(frmWaitCount(), 0);
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
              QFileInfo(programFolder()).canonicalFilePath());

    EXPECT_EQ(f.store().CurrentBank(), 0);
    for (int i = 0; i < banks::kSlotCount; ++i) {
        SCOPED_TRACE(i);
        // 'Q' - 'A' is 16, so slot 16 alone may hold a sample handle; the other slots must stay 0.
        // The captions are set for all pads, loaded or not.
        EXPECT_EQ(f.store().hSample()[static_cast<std::size_t>(i)] != 0, i == 'Q' - 'A');
        EXPECT_EQ(f.ui().padButtons[static_cast<std::size_t>(i)]->Caption(),
                  QString(QChar(u'A' + i)));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(f.ui().bankIndicators[static_cast<std::size_t>(n)]->Caption(),
                  QString::number(n));
        EXPECT_EQ(f.ui().bankIndicators[static_cast<std::size_t>(n)]->Highlighted(), n == 0);
    }

    // The help text's marks became line breaks and "Okie!" is centred.
    EXPECT_EQ(f.helpCaption().count(QStringLiteral("\r\n")), 5);
    EXPECT_FALSE(f.helpCaption().contains(QStringLiteral("**")));
    EXPECT_EQ(f.officeButton1Left(), 3090.0f);
    // 3090 twips at 15 to the pixel are 206 pixels.
    EXPECT_EQ(f.ui().OfficeButton1->geometry().left(), 206);
}

TEST_F(StartupTest, SplashIsTopmostAndTheSizingFrameGoesWhileTheWindowStaysMaximisable)
{
    writeWav(bankFolder(0) + QStringLiteral("/A.wav"), 100, 0.5f);
    startUpOk();
    const HWND main = ws.windowHandle(&form());

    // The splash was kept above every other window, and the main window was not.
    std::vector<HWND> splashes;
    // The window system keeps its record of the splash after the widget is gone, so its topmost
    // state can still be read once start-up has finished.
    for (const HWND hWnd : ws.handles()) {
        if (ws.window(hWnd).kind == frmWait::staticMetaObject.className()) {
            splashes.push_back(hWnd);
        }
    }
    ASSERT_EQ(splashes.size(), 1u);
    EXPECT_TRUE(ws.window(splashes[0]).topmost);
    EXPECT_FALSE(ws.window(main).topmost);

    // Only the sizing frame went: the designed style otherwise.
    EXPECT_EQ(ws.window(main).style,
              platform::RecordingWindowSystem::kDefaultStyle & ~platform::WS_THICKFRAME);
    // Maximised and restored: the client area is the designed one again.
    EXPECT_FALSE(form().isMaximized());
    EXPECT_EQ(form().size(), QSize(569, 274));
}

// The limits are inclusive, 0 to 60000. A value outside them is not clamped but replaced by the
// default: 60001 gives 5000, not 60000, and so do an empty value and one with trailing text. The
// variable has to be read on each call, or the rows after the first would see a stale result. It
// is unset at the end so that later tests get the default.
TEST_F(StartupTest, AudioGraceComesFromTheEnvironmentWithinLimits)
{
    struct Case
    {
        const char *value;
        long ms;
    };
    for (const Case c :
         {Case{nullptr, 5000}, Case{"", 5000}, Case{"0", 0}, Case{"1500", 1500},
          Case{"60000", 60000}, Case{"60001", 5000}, Case{"-1", 5000}, Case{"2s", 5000}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value != nullptr) {
            ::setenv("ZUMBO_AUDIO_GRACE_MS", c.value, 1);
        } else {
            ::unsetenv("ZUMBO_AUDIO_GRACE_MS");
        }
        EXPECT_EQ(audioGrace().count(), c.ms);
    }
    ::unsetenv("ZUMBO_AUDIO_GRACE_MS");
}

TEST_F(StartupTest, OutputIsWaitedForBehindALiveSplashForTheGraceOnly)
{
    using namespace std::chrono_literals;
    enum class Server
    {
        Late,    // comes up a little after start-up asks
        Never,   // never comes up
        Hanging, // takes every open and never answers
    };
    struct Case
    {
        const char *name;
        Server server;
        // Long where the case must finish before it runs out, short where it must run out.
        std::chrono::milliseconds grace;
        bool emergencyExit; // Ctrl+Shift+F4 while start-up waits
        bool starts;
    };
    const Case cases[] = {
        {"a server that comes up late", Server::Late, 20s, false, true},
        {"no server within the grace", Server::Never, 300ms, false, false},
        {"a server that hangs", Server::Hanging, 300ms, false, false},
        {"the emergency exit while waiting", Server::Never, 20s, true, false},
        {"the emergency exit while an open hangs", Server::Hanging, 20s, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("samples/0")));
        writeWav(dir.filePath(QStringLiteral("samples/0/A.wav")), 100, 0.5f);
        zumbo::test::FakeServer server(48000);
        // A late server starts down, exactly like one that never comes; only the timer below tells
        // them apart. A hanging server is up, but holds its opens.
        server.setUp(c.server != Server::Never && c.server != Server::Late);
        server.setHoldingOpens(c.server == Server::Hanging);
        engine::OutputOptions options;
        // Short retry gaps let the late server be found soon after it comes up.
        options.firstRetry = 10ms;
        options.lastRetry = 50ms;
        engine::Bass engine(server.factory(), options);
        platform::RecordingWindowSystem windows;
        std::vector<int> formEnds;
        // Atomic because the release thread polls it while the window's callback sets it. The
        // vector is not shared with that thread.
        std::atomic<bool> programEnded{false};
        frmMain window(engine, windows, dir.path(), [&](int s) {
            formEnds.push_back(s);
            programEnded = true;
        });
        // The wait ends early when this predicate turns true, which is how the emergency exit cuts
        // a 20 s grace short.
        BassStartupAudio audio(
            engine, [&window] { return window.ended(); }, c.grace);
        RecordingStartupHost host(&window);

        // What happens while start-up waits, from the event loop.
        bool splashLive = false;
        // Fires only if events are processed while Form_Load is still waiting. A wait that blocked
        // the event loop would leave splashLive false, the server down and the key unpressed.
        QTimer::singleShot(50, [&] {
            splashLive = frmWaitCount() == 1;
            if (c.server == Server::Late) {
                server.setUp(true);
            }
            if (c.emergencyExit) {
                window.Form_KeyDown(banks::kKeyF4, banks::kShiftMask | banks::kCtrlMask);
            }
        });
        // The real end of the program waits for no open; this one, which
        // returns, waits for the engine to shut down: the open that hangs
        // is let go once the program has ended.
        std::thread release([&] {
            if (c.server == Server::Hanging && c.emergencyExit) {
                zumbo::test::FakeServer::await([&] { return programEnded.load(); });
                server.setHoldingOpens(false);
            }
        });
        const auto started = std::chrono::steady_clock::now();
        const bool ok = Form_Load(window, audio, host);
        const auto took = std::chrono::steady_clock::now() - started;
        // Lets go of an open still held in the case where the grace ran out, which the release
        // thread leaves alone.
        server.setHoldingOpens(false);
        // Joined before the locals it captured by reference go out of scope; destroying a thread
        // that is still joinable would terminate the process.
        release.join();

        EXPECT_EQ(ok, c.starts);
        EXPECT_TRUE(splashLive);
        if (c.starts) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_TRUE(window.isVisible());
            // 48000 is the server's own rate, so the engine took the output it was given.
            EXPECT_EQ(engine.outputRate(), 48000u);
        } else if (c.emergencyExit) {
            // Ended at once, with no message, long before the grace is out.
            EXPECT_TRUE(host.messages.empty());
            // The emergency exit ends through the window's callback with status 0, not through the
            // host with a failure status.
            EXPECT_EQ(formEnds, std::vector<int>{0});
            EXPECT_LT(took, c.grace);
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].text, kNoAudioText);
            EXPECT_EQ(host.messages[0].title, kNoAudioTitle);
            EXPECT_TRUE(host.messages[0].splashShown);
            EXPECT_EQ(host.ends, std::vector<int>{kStartupFailedStatus});
            EXPECT_GE(took, c.grace);
        }
        QDir::setCurrent(m_oldCurrent);
    }
    EXPECT_EQ(frmWaitCount(), 0);
}

TEST_F(StartupTest, CaptionSaysWhileThereIsNoSoundOutput)
{
    using namespace std::chrono_literals;
    writeWav(bankFolder(0) + QStringLiteral("/A.wav"), 100, 0.5f);
    zumbo::test::FakeServer server(48000);
    engine::OutputOptions options;
    options.firstRetry = 10ms;
    options.lastRetry = 50ms;
    options.report = [](const std::string &) {};
    engine::Bass engine(server.factory(), options);
    platform::RecordingWindowSystem windows;
    frmMain window(engine, windows, programFolder(), [](int) {});
    BassStartupAudio audio(
        engine, [&window] { return window.ended(); }, 5s);
    RecordingStartupHost host(&window);
    ASSERT_TRUE(Form_Load(window, audio, host));
    const auto captionBecomes = [&](const QString &caption) {
        // No event loop runs between these steps, so each poll processes pending events; without
        // that the title could not follow a change that arrives as an event.
        return zumbo::test::FakeServer::await([&] {
            QCoreApplication::processEvents();
            return window.windowTitle() == caption;
        });
    };
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zumbo -  A simple drum machine!"));
    // The second round shows that the caption still follows the output after one loss and
    // recovery.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        server.setUp(false);
        EXPECT_TRUE(
            captionBecomes(QStringLiteral("Zumbo -  A simple drum machine! (no sound output)")));
        server.setUp(true);
        EXPECT_TRUE(captionBecomes(QStringLiteral("Zumbo -  A simple drum machine!")));
    }
    QDir::setCurrent(m_oldCurrent);
}

} // namespace
} // namespace zumbo::shell::test
