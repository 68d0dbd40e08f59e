#pragma once

// The help panel's text as designed, with "**" where a line break goes, and
// the start-up step that turns those marks into line breaks.

#include <QString>

namespace zumbo::shell {

// The designed caption of the help panel's text label.
QString designedHelpText();

// Splits at every "**" (exact, no limit) and joins the pieces with CR LF,
// so "****" becomes one empty line.
QString breakHelpLines(const QString &caption);

} // namespace zumbo::shell
