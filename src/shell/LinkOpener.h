#pragma once

// Opens a web address in the user's browser.

#include <QProcessEnvironment>
#include <QUrl>
#include <string>
#include <vector>

namespace zumbo::shell {

// `environment` less the variables in `own`: what a program started from
// here gets, so that nothing this program set for itself reaches it.
QProcessEnvironment childEnvironment(QProcessEnvironment environment,
                                     const std::vector<std::string> &own);

// Hands `url` to xdg-open, started with childEnvironment() of this
// process's environment less the sound libraries' naming variables; with no
// xdg-open, to Qt's own choice of browser. False when nothing took it.
bool openLink(const QUrl &url);

} // namespace zumbo::shell
