#include "shell/LinkOpener.h"

#include "engine/StreamNames.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace zumbo::shell {

QProcessEnvironment childEnvironment(QProcessEnvironment environment,
                                     const std::vector<std::string> &own)
{
    for (const std::string &name : own) {
        environment.remove(QString::fromStdString(name));
    }
    return environment;
}

bool openLink(const QUrl &url)
{
    // The naming variables stay set in this process (libpulse and
    // libpipewire read them at every reopen, on the output's own thread, so
    // they cannot come and go); a browser must not wear them.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        return QDesktopServices::openUrl(url);
    }
    QProcess child;
    child.setProgram(opener);
    child.setArguments({url.toString(QUrl::FullyEncoded)});
    child.setProcessEnvironment(childEnvironment(QProcessEnvironment::systemEnvironment(),
                                                 engine::variablesSetForStreams()));
    child.setStandardInputFile(QProcess::nullDevice());
    return child.startDetached();
}

} // namespace zumbo::shell
