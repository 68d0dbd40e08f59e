#pragma once

// A scratch program folder with banks of real sound files, a real engine on
// an offline device, and plain stand-ins for the window's pads, timer and
// host.

#include "banks/DispatcherHost.h"
#include "banks/HighlightTimer.h"
#include "banks/PadView.h"
#include "banks/SoundBankStore.h"
#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "support/OfflineOutput.h"

#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zumbo::banks::test {

enum class Format
{
    Wav,
    Ogg,
    Mp3,
};

// Writes a 440 Hz tone of `seconds` to `path` (parent folders are made).
void writeTone(const QString &path, Format format, double seconds, int rate = 44100,
               int channels = 1);
// Writes bytes that no decoder takes for sound.
void writeGarbage(const QString &path);

class FakePad : public PadView
{
public:
    QString Caption() const override { return m_caption; }
    void setCaption(const QString &caption) override { m_caption = caption; }
    bool Highlighted() const override { return m_lit; }
    void setHighlighted(bool highlighted) override
    {
        m_lit = highlighted;
        ++writes;
        if (onWrite) {
            onWrite(highlighted);
        }
    }
    int writes = 0;
    std::function<void(bool)> onWrite; // sees each write as it happens

private:
    QString m_caption;
    bool m_lit = false;
};

class FakeTimer : public HighlightTimer
{
public:
    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }

private:
    int m_interval = 10; // as designed: enabled, 10 ms
};

// Records each request as a word, in order.
class FakeHost : public DispatcherHost
{
public:
    void watchSwitch() override { log.push_back("watchSwitch"); }
    void clearKidMode() override { log.push_back("clearKidMode"); }
    void unloadKidMode() override { log.push_back("unloadKidMode"); }
    void unloadMain() override { log.push_back("unloadMain"); }
    void endProgram() override { log.push_back("endProgram"); }
    std::vector<std::string> log;
};

class BankFixture : public ::testing::Test
{
protected:
    BankFixture();

    // <scratch>/samples/<bank>/<name>
    QString file(int bank, const QString &name) const;
    void tone(int bank, const QString &name, double seconds, int rate = 44100, int channels = 1);
    void garbage(int bank, const QString &name);
    void removeBank(int bank);

    // Asks `store` (the fixture's by default) for `bank` and waits until the
    // switch has settled, rendering whenever it waits for the audio side to
    // let go of the last bank.
    void switchTo(int bank);
    void switchTo(SoundBankStore &store, int bank);
    // Waits until `store`'s switch under way has settled, the same way.
    void settle(SoundBankStore &store);
    // Renders one device period: the audio side takes its commands.
    void renderPeriod();

    // How long `handle` sounds when played alone, in seconds (0 = silent).
    double soundingSeconds(engine::HSAMPLE handle);
    // Renders until every voice has ended.
    void renderUntilSilent();
    // The bank each indicator shows lit, as a list of bank numbers.
    std::vector<int> litIndicators() const;

    QTemporaryDir m_dir;
    zumbo::test::OfflineOutput m_output; // before the engine it serves
    engine::Bass m_bass;
    engine::OfflineDevice *m_device = nullptr;
    std::array<FakePad, kBankCount> m_indicatorPads;
    std::unique_ptr<SoundBankStore> m_store;
};

// The format a name's extension asks for, whatever its case.
Format formatOf(const QString &name);

} // namespace zumbo::banks::test
