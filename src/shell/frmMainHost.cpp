// frmMain as its parts' host: it follows the bank switch under way, and
// clears toddler mode, closes and ends the program for the pad dispatcher.

#include "shell/frmMain.h"
#include "toddler/ToddlerController.h"

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <future>
#include <memory>

namespace zumbo::shell {

namespace {

// How long the end of the program waits for the audio output to close.
constexpr auto kAudioCloseGrace = std::chrono::milliseconds(50);

} // namespace

bool frmMain::waitForSwitch()
{
    if (m_store->switching() && !m_ended) {
        watchSwitch();
        QEventLoop loop;
        connect(this, &frmMain::switchSettled, &loop, &QEventLoop::quit);
        m_waitLoop = &loop;
        loop.exec();
        m_waitLoop = nullptr;
    }
    return !m_ended;
}

void frmMain::watchSwitch()
{
    if (!m_busyPointer && m_store->switching()) {
        // The window stays live during a switch: the pointer that says
        // "working, but go on" rather than the hourglass that says "wait".
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyPointer = true;
    }
    if (!m_switchTimer.isActive()) {
        m_switchTimer.start();
    }
}

void frmMain::pollSwitch()
{
    const bool wasSwitching = m_store->switching();
    m_store->poll();
    if (m_store->switching()) {
        watchSwitch();
        return;
    }
    if (m_busyPointer) {
        QApplication::restoreOverrideCursor();
        m_busyPointer = false;
    }
    // Released samples are collected here rather than on the next key
    // press; the timer stops once the audio thread has let go of them all.
    if (m_bass.retiredPending() == 0) {
        m_switchTimer.stop();
    } else if (!m_switchTimer.isActive()) {
        m_switchTimer.start();
    }
    if (wasSwitching) {
        emit switchSettled();
    }
}

void frmMain::clearKidMode()
{
    // Clears the mode and takes the backdrop away in one go, without the
    // leave sequence.
    m_toddler->unloadForExit();
}

void frmMain::unloadKidMode()
{
    // Done with clearKidMode: the backdrop is already gone.
}

void frmMain::unloadMain()
{
    close();
}

void frmMain::endProgram()
{
    if (m_ended) {
        return; // the program ends once (the emergency exit closes the window first)
    }
    m_ended = true;
    // Closing the audio output also completes whatever it was writing. A
    // hung sound server can hold the audio thread in a write for good, and
    // closing would then wait for it for ever: it gets a moment, then the
    // program ends regardless (ending the process ends that thread too).
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    m_audioCloser = std::thread([this, closed] {
        m_bass.BASS_Free();
        closed->set_value();
    });
    done.wait_for(kAudioCloseGrace);
    if (m_waitLoop) {
        m_waitLoop->quit();
    }
    m_end(0);
}

} // namespace zumbo::shell
