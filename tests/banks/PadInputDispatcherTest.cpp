/*
 * Drives one PadInputDispatcher with key codes, clicks and plain actions, and checks the lights,
 * timer interval, host log, sound and active bank that result. A press lights a pad, arms the fake
 * timer and plays the handle the store holds for that slot; TheTimer_Timer is called by hand to
 * darken the lights and stop the timer. A bank change is just requested by the dispatcher, so the
 * tests call settle before they read the new bank. Sound advances as the offline device renders,
 * which is why renderUntilSilent separates one press from the next. The host log accumulates and
 * is compared whole, so it is cleared between steps.
 */
#include "banks/PadInputDispatcher.h"

#include "BankFixture.h"
#include "support/AllocationCounter.h"

#include <QDir>
#include <QFile>
#include <set>

namespace zumbo::banks::test {
namespace {

using zumbo::test::AllocationCounter;

using Log = std::vector<std::string>;
using Handles = std::array<engine::HSAMPLE, kSlotCount>;

// A request logs this one entry at once, before the bank has loaded and even if it turns out to be
// empty.
const Log kSwitchLog = {"watchSwitch"};
// Compared as a whole vector, so the order of the calls counts as well as their presence.
const Log kEmergencyLog = {"clearKidMode", "unloadKidMode", "unloadMain", "endProgram"};

// The pads, the switch button, the timer and the host around one store.
struct Rig
{
    // padPointers() runs inside the initialiser list. That works because pads is declared ahead of
    // dispatcher and is already constructed by then.
    Rig(SoundBankStore &store, engine::Bass &bass)
        : dispatcher(store, bass, padPointers(), btnSwitchBank, timer, host)
    {
    }

    std::array<PadView *, kSlotCount> padPointers()
    {
        std::array<PadView *, kSlotCount> p{};
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i] = &pads[i];
        }
        return p;
    }

    // Indices come out in ascending order, whatever order the pads were lit in, so tests can
    // compare against a literal list.
    std::vector<int> litPads() const
    {
        std::vector<int> lit;
        for (std::size_t i = 0; i < pads.size(); ++i) {
            if (pads[i].Highlighted()) {
                lit.push_back(static_cast<int>(i));
            }
        }
        return lit;
    }

    std::array<FakePad, kSlotCount> pads;
    FakePad btnSwitchBank;
    FakeTimer timer;
    FakeHost host;
    // Must stay the last member: it is built from the pads, button, timer and host above, and is
    // destroyed before them.
    PadInputDispatcher dispatcher;
};

class PadInputDispatcherTest : public BankFixture
{
protected:
    // Dereferences m_store during construction, so BankFixture has to create the store in its
    // constructor; SetUp would run too late.
    PadInputDispatcherTest() : m_rig(*m_store, m_bass) {}

    // Whether anything sounds in the next 50 ms.
    bool soundsNow()
    {
        // 2205 frames at 44100 per second. Rendering consumes that time, so a second call looks at
        // the following 50 ms.
        const std::vector<float> out = m_device->render(2205);
        return std::any_of(out.begin(), out.end(), [](float v) { return std::fabs(v) > 1e-3f; });
    }

    Rig m_rig;
};

TEST_F(PadInputDispatcherTest, LetterLightsItsPadArmsTheTimerAndPlaysWhateverTheShiftState)
{
    tone(0, "K.wav", 0.2);
    switchTo(0);

    // The modifier bits are 1 Shift, 2 Ctrl and 4 Alt, so 3 is Ctrl+Shift and 7 is all of them.
    for (const std::int16_t shift : std::array<std::int16_t, 6>{0, 1, 2, 4, 3, 7}) {
        SCOPED_TRACE(shift);
        // Darkens the pad and stops the timer left by the previous round; with the sound drained
        // too, what is checked below can come from this press alone.
        m_rig.dispatcher.TheTimer_Timer();
        renderUntilSilent();

        // Letter codes start at 65 for slot 0, so 75 (K) gives 75 - 65 = slot 10.
        m_rig.dispatcher.KeyDown(75, shift);

        EXPECT_EQ(m_rig.timer.interval(), kHighlightMs);
        EXPECT_EQ(m_rig.litPads(), std::vector<int>{10});
        EXPECT_TRUE(soundsNow());
        EXPECT_TRUE(m_rig.host.log.empty());
        EXPECT_EQ(m_store->CurrentBank(), 0);
    }
}

TEST_F(PadInputDispatcherTest, PressTouchesNoFileAndAllocatesNothing)
{
    tone(0, "K.wav", 0.2);
    switchTo(0);
    removeBank(0); // a press that read the disk would now find nothing

    std::size_t allocations = 0;
    {
        const AllocationCounter counter;
        m_rig.dispatcher.KeyDown(75, 0);
        // The repeat covers a pad that is already lit and whose sample is already playing.
        m_rig.dispatcher.KeyDown(75, 0);
        // Read inside the scope, before the test macros get a chance to allocate.
        allocations = counter.count();
    }
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_TRUE(soundsNow());
}

TEST_F(PadInputDispatcherTest, RightAfterASwitchNeitherPressNorRenderFreesAnything)
{
    for (char c = 'A'; c <= 'Z'; ++c) {
        tone(0, QStringLiteral("%1.wav").arg(QChar(c)), 0.05);
        tone(1, QStringLiteral("%1.wav").arg(QChar(c)), 0.05);
    }
    switchTo(0);
    switchTo(1);
    // Each bank fills all 26 slots, so replacing bank 0 retires exactly 26 samples. They stay
    // pending because nothing has been rendered since the switch.
    ASSERT_EQ(m_bass.retiredPending(), 26u); // bank 0, still held by the audio side

    // The audio side lets go of bank 0 during this render, and takes the
    // samples' commands without allocating or freeing.
    std::size_t renderAllocations = 0;
    std::size_t renderFrees = 0;
    // Allocated ahead of the counted scope, with two floats per frame. The render overload that
    // returns a vector would add an allocation of its own.
    std::vector<float> out(2 * engine::OfflineDevice::kDefaultPeriod);
    {
        const AllocationCounter counter;
        m_device->render(out.data(), engine::OfflineDevice::kDefaultPeriod);
        renderAllocations = counter.count();
        renderFrees = counter.frees();
    }
    // Bank 0 now waits to be deleted; a press must not be the one to do it.
    std::size_t pressAllocations = 0;
    std::size_t pressFrees = 0;
    {
        const AllocationCounter counter;
        m_rig.dispatcher.KeyDown(75, 0);
        m_rig.dispatcher.KeyDown(65, 0);
        pressAllocations = counter.count();
        pressFrees = counter.frees();
    }
    if (AllocationCounter::available()) {
        EXPECT_EQ(renderAllocations, 0u);
        EXPECT_EQ(renderFrees, 0u);
        EXPECT_EQ(pressAllocations, 0u);
        EXPECT_EQ(pressFrees, 0u);
    }
    // Still 26 after the render and both presses: letting go of a sample and deleting it are
    // separate steps, and the deletion is left to poll.
    EXPECT_EQ(m_bass.retiredPending(), 26u);
    EXPECT_TRUE(soundsNow());

    // The window's timer collects them.
    m_store->poll();
    EXPECT_EQ(m_bass.retiredPending(), 0u);
}

TEST_F(PadInputDispatcherTest, PadWithoutSampleLightsAndStaysSilent)
{
    tone(0, "K.wav", 0.2);
    switchTo(0);
    // Makes sure slot 0 really is empty, as the bank holds just K; otherwise the silence below
    // would prove nothing.
    ASSERT_EQ(m_store->hSample()[0], 0);

    m_rig.dispatcher.KeyDown(65, 0);

    EXPECT_EQ(m_rig.litPads(), std::vector<int>{0});
    EXPECT_EQ(m_rig.timer.interval(), kHighlightMs);
    EXPECT_FALSE(soundsNow());
}

TEST_F(PadInputDispatcherTest, DigitSwitchesBankInTheBackground)
{
    tone(0, "A.wav", 0.1);
    tone(3, "B.wav", 0.1);
    QDir().mkpath(file(4, ""));
    switchTo(0);

    // The rows share one store, so each starts from the bank the row before left active: 0, 0, 3,
    // 0. Every row asks for a bank other than the active one, since the active bank's digit logs
    // nothing. Digit codes start at 48, so 51 is bank 3.
    const struct
    {
        std::int16_t key;
        std::int16_t shift;
        int bank; // CurrentBank after the key
    } cases[] = {
        {52, 0, 0}, // bank 4 is empty: nothing changes
        {51, 0, 3},
        {48, 2, 0}, // Ctrl+0 is still 0
        {51, 5, 3}, // Shift+Alt+3 is still 3
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        m_rig.host.log.clear();
        m_rig.dispatcher.KeyDown(c.key, c.shift);
        EXPECT_EQ(m_rig.host.log, kSwitchLog);
        settle(*m_store);
        EXPECT_EQ(m_store->CurrentBank(), c.bank);
        EXPECT_EQ(litIndicators(), std::vector<int>{c.bank});
        EXPECT_TRUE(m_rig.litPads().empty());
        // 10 is what the fake timer shows before any press or tick; a highlight would have set
        // kHighlightMs and a tick 0.
        EXPECT_EQ(m_rig.timer.interval(), 10); // untouched
    }
}

TEST_F(PadInputDispatcherTest, DigitOfTheActiveBankReloadsNothing)
{
    tone(0, "A.wav", 0.1);
    switchTo(0);
    const Handles before = m_store->hSample();
    tone(0, "A.wav", 0.4); // a reload would pick this up
    const int indicatorWrites = m_indicatorPads[0].writes;

    m_rig.dispatcher.KeyDown(48, 0);

    EXPECT_TRUE(m_rig.host.log.empty());
    EXPECT_FALSE(m_store->switching());
    EXPECT_EQ(m_store->hSample(), before);
    EXPECT_EQ(m_indicatorPads[0].writes, indicatorWrites);
    // The file on disk now lasts 0.4 s, so a length near 0.1 s shows that the old sample is still
    // in memory.
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[0]), 0.1, 0.03);
}

TEST_F(PadInputDispatcherTest, ClicksAreTheirKeys)
{
    tone(0, "K.wav", 0.2);
    tone(3, "K.wav", 0.2);
    switchTo(0);

    m_rig.dispatcher.bled_Click(3);
    EXPECT_EQ(m_rig.host.log, kSwitchLog);
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 3);
    EXPECT_EQ(litIndicators(), std::vector<int>{3});

    renderUntilSilent();
    m_rig.dispatcher.NewLed_Click(10);
    EXPECT_EQ(m_rig.litPads(), std::vector<int>{10});
    EXPECT_EQ(m_rig.timer.interval(), kHighlightMs);
    EXPECT_TRUE(soundsNow());
}

// What a pad controller or a touch surface would send: no key codes.
TEST_F(PadInputDispatcherTest, ActionsWorkWithoutKeyCodesAndOutOfRangeOnesDoNothing)
{
    tone(0, "K.wav", 0.2);
    tone(3, "K.wav", 0.2);
    switchTo(0);

    m_rig.dispatcher.perform(PadAction::playPad(10));
    EXPECT_EQ(m_rig.litPads(), std::vector<int>{10});
    EXPECT_EQ(m_rig.timer.interval(), kHighlightMs);
    EXPECT_TRUE(soundsNow());
    // Leaves the pads dark and the interval at 0, the baseline that the loop below expects after
    // each ignored action.
    m_rig.dispatcher.TheTimer_Timer();

    // The indices lie just beyond both ends of each range, -1 and the count itself.
    for (const PadAction action :
         {PadAction::none(), PadAction::playPad(-1), PadAction::playPad(kSlotCount),
          PadAction::switchToBank(-1), PadAction::switchToBank(kBankCount)}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(action.kind) << "/" << action.index);
        renderUntilSilent();
        m_rig.dispatcher.perform(action);
        EXPECT_TRUE(m_rig.litPads().empty());
        EXPECT_EQ(m_rig.timer.interval(), 0);
        EXPECT_TRUE(m_rig.host.log.empty());
        EXPECT_FALSE(m_store->switching());
        EXPECT_FALSE(soundsNow());
    }

    m_rig.dispatcher.perform(PadAction::switchToBank(3));
    EXPECT_EQ(m_rig.host.log, kSwitchLog);
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 3);

    m_rig.host.log.clear();
    // Banks 0 and 3 are the ones with files, so the next one after 3 wraps round to 0.
    m_rig.dispatcher.perform(PadAction::nextBank());
    EXPECT_TRUE(m_rig.btnSwitchBank.Highlighted());
    EXPECT_EQ(m_rig.host.log, kSwitchLog);
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 0);

    m_rig.host.log.clear();
    m_rig.dispatcher.perform(PadAction::emergencyExit());
    EXPECT_EQ(m_rig.host.log, kEmergencyLog);
}

TEST_F(PadInputDispatcherTest, OnlyCtrlShiftF4LeavesAndOtherKeysDoNothing)
{
    // With every slot filled, a stray key that reached any pad would be heard as well as seen.
    for (char c = 'A'; c <= 'Z'; ++c) {
        tone(0, QStringLiteral("%1.wav").arg(QChar(c)), 0.05);
    }
    // Gives bank 1 a file, so keypad 1 (97) would have a real bank to switch to if it were taken
    // for a digit.
    tone(1, "A.wav", 0.05);
    switchTo(0);
    const Handles before = m_store->hSample();

    // F4 (115) appears with each modifier combination except 3, the one that leaves. 47 and 58
    // border the digits 48 to 57, 64 and 91 border the letters 65 to 90, and 112 and 116 are other
    // function keys held with Ctrl+Shift.
    const struct
    {
        std::int16_t key;
        std::int16_t shift;
    } ignored[] = {
        {115, 0}, {115, 1}, {115, 2}, {115, 4}, {115, 5}, {115, 6}, {115, 7}, // F4 chords
        {96, 0},  {97, 0},  {105, 0}, {97, 3},                                // keypad digits
        {0, 0},   {47, 0},  {58, 0},  {64, 0},  {91, 0},  {112, 3}, {116, 3}, // neighbours
    };
    for (const auto &c : ignored) {
        SCOPED_TRACE(testing::Message() << c.key << "/" << c.shift);
        renderUntilSilent();
        m_rig.dispatcher.KeyDown(c.key, c.shift);
        EXPECT_TRUE(m_rig.host.log.empty());
        EXPECT_TRUE(m_rig.litPads().empty());
        EXPECT_EQ(m_rig.timer.interval(), 10);
        EXPECT_EQ(m_store->CurrentBank(), 0);
        EXPECT_EQ(m_store->hSample(), before);
        EXPECT_FALSE(soundsNow());
    }

    m_rig.dispatcher.KeyDown(115, 3);
    EXPECT_EQ(m_rig.host.log, kEmergencyLog);
    EXPECT_TRUE(m_rig.litPads().empty());
}

TEST_F(PadInputDispatcherTest, SwitchButtonCyclesToTheNextBankWithFiles)
{
    // The search starts after the active bank, wraps from 9 to 0 and ends at the active bank
    // itself. With files in 0, 3 and 7 and bank 7 active, it passes 8 and 9 and lands on 0. With 0
    // active and junk in 1 to 3, those fail to load, 4 has no files, and 5 is taken.
    const struct
    {
        const char *name;
        std::set<int> withFiles;
        int active;
        std::set<int> emptiedMeanwhile;
        int expected;
        bool reloaded;                 // the active bank's samples are loaded afresh
        std::set<int> unloadable = {}; // banks whose only file does not load
    } cases[] = {
        {"wraps past 8 and 9", {0, 3, 7}, 7, {}, 0, true},
        {"next after 0", {0, 3, 7}, 0, {}, 3, true},
        {"from the middle", {0, 3, 7}, 3, {}, 7, true},
        {"every bank: 9 wraps to 0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, {}, 0, true},
        {"only the active bank reloads", {4}, 4, {}, 4, true},
        {"active emptied, another holds files", {2, 4}, 4, {4}, 2, true},
        {"active emptied, no other", {4}, 4, {4}, 4, false},
        {"banks where nothing loads are skipped", {0, 5}, 0, {}, 5, true, {1, 2, 3}},
        {"nothing else loads: the active bank reloads", {6}, 6, {}, 6, true, {7, 8, 9, 0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        // A folder per case keeps one row's files out of the next row's search.
        const QString folder = m_dir.path() + QStringLiteral("/case%1").arg(i);
        for (int bank : c.withFiles) {
            writeTone(folder + QStringLiteral("/samples/%1/M.wav").arg(bank), Format::Wav, 0.05);
        }
        for (int bank : c.unloadable) {
            writeGarbage(folder + QStringLiteral("/samples/%1/M.wav").arg(bank));
        }
        // Declared before the store, which is handed pointers to these pads, so that they outlive
        // it.
        std::array<FakePad, kBankCount> indicatorPads;
        std::array<PadView *, kBankCount> indicators{};
        for (std::size_t b = 0; b < indicators.size(); ++b) {
            indicators[b] = &indicatorPads[b];
        }
        SoundBankStore store(m_bass, folder, indicators);
        Rig rig(store, m_bass);
        switchTo(store, c.active);
        ASSERT_EQ(store.CurrentBank(), c.active);
        // Deleted after the bank has loaded: its samples stay in memory while its folder no longer
        // offers any.
        for (int bank : c.emptiedMeanwhile) {
            ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/samples/%1/M.wav").arg(bank)));
        }
        const Handles before = store.hSample();

        rig.dispatcher.btnSwitchBank_Click();
        EXPECT_EQ(rig.host.log, kSwitchLog);
        settle(store);

        EXPECT_EQ(store.CurrentBank(), c.expected);
        EXPECT_TRUE(indicatorPads[static_cast<std::size_t>(c.expected)].Highlighted());
        for (std::size_t b = 0; b < indicatorPads.size(); ++b) {
            EXPECT_EQ(indicatorPads[b].Highlighted(), static_cast<int>(b) == c.expected) << b;
        }
        if (c.reloaded) {
            // Slot 12 is M, the one file written to each bank. A changed handle proves a fresh
            // load even where the expected bank is the one already active.
            EXPECT_NE(store.hSample()[12], before[12]);
            EXPECT_NE(store.hSample()[12], 0);
        } else {
            EXPECT_EQ(store.hSample(), before);
        }
        // The button gives its feedback in every row, including the one where no bank could be
        // loaded.
        EXPECT_TRUE(rig.btnSwitchBank.Highlighted());
        EXPECT_EQ(rig.timer.interval(), kHighlightMs);
    }
}

TEST_F(PadInputDispatcherTest, TickDarkensEveryLitPadAndTheButtonTogether)
{
    tone(0, "A.wav", 0.05);
    switchTo(0);

    m_rig.dispatcher.KeyDown(65, 0);
    // C has no sample in this bank, so a pad that lit without sound takes part in the tick too.
    m_rig.dispatcher.KeyDown(67, 0);
    m_rig.dispatcher.NewLed_Click(10);
    m_rig.dispatcher.btnSwitchBank_Click();
    // Lets the switch finish before the write counts are taken; otherwise its own indicator writes
    // could be mistaken for the tick's.
    settle(*m_store);
    ASSERT_EQ(m_rig.litPads(), (std::vector<int>{0, 2, 10}));
    ASSERT_TRUE(m_rig.btnSwitchBank.Highlighted());
    // Counting writes tells a pad that was left alone from one that was darkened again, which the
    // highlight state alone cannot show.
    std::array<int, kSlotCount> writes{};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        writes[i] = m_rig.pads[i].writes;
    }
    const int indicatorWrites = m_indicatorPads[0].writes;

    m_rig.dispatcher.TheTimer_Timer();

    EXPECT_TRUE(m_rig.litPads().empty());
    EXPECT_FALSE(m_rig.btnSwitchBank.Highlighted());
    EXPECT_EQ(m_rig.timer.interval(), 0);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const bool wasLit = i == 0 || i == 2 || i == 10;
        EXPECT_EQ(m_rig.pads[i].writes, writes[i] + (wasLit ? 1 : 0)) << i; // dark pads untouched
    }
    EXPECT_EQ(m_indicatorPads[0].writes, indicatorWrites);
    EXPECT_TRUE(m_indicatorPads[0].Highlighted());

    const int buttonWrites = m_rig.btnSwitchBank.writes;
    m_rig.dispatcher.TheTimer_Timer(); // the designed first tick: nothing lit, only stops
    EXPECT_EQ(m_rig.btnSwitchBank.writes, buttonWrites);
    EXPECT_EQ(m_rig.timer.interval(), 0);
}

} // namespace
} // namespace zumbo::banks::test
