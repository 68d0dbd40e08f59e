// Zumbo, a keyboard drum machine.

#include "engine/Bass.h"
#include "platform/X11WindowSystem.h"
#include "shell/Startup.h"
#include "shell/Version.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(zumbo::shell::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zumbo::shell::kApplicationVersion));

    QCommandLineParser options;
    options.setApplicationDescription(QString::fromUtf8(zumbo::shell::kApplicationDescription));
    options.addHelpOption();
    options.addVersionOption();
    options.process(app);

    zumbo::engine::Bass bass;
    zumbo::platform::X11WindowSystem windowSystem;
    zumbo::shell::frmMain form(bass, windowSystem, QCoreApplication::applicationDirPath());
    QGuiApplication::setWindowIcon(form.windowIcon());

    zumbo::shell::BassStartupAudio audio(bass);
    zumbo::shell::QtStartupHost host;
    if (!zumbo::shell::Form_Load(form, audio, host)) {
        return zumbo::shell::kStartupFailedStatus;
    }
    return app.exec();
}
