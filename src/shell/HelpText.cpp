/*
 * Supplies the help caption with its "**" marks and turns such marks into line breaks.
 */
#include "shell/HelpText.h"

#include <QStringList>

namespace zumbo::shell {

QString designedHelpText()
{
    return QStringLiteral(u"Keys \u00AB0\u00BB to \u00AB9\u00BB change the soundbank.**"
                          u"Keys \u00ABA\u00BB to \u00ABZ\u00BB play the sounds.**"
                          u"\u00ABControl+Shift+F4\u00BB is the emergency exit hotkey.**"
                          u"Doubleclick on the app's banner to toggle Toddler Mode.****"
                          u"Thank you for using Zumbo!");
}

QString breakHelpLines(const QString &caption)
{
    // Empty pieces must be kept: "a****b" splits into "a", "" and "b", and dropping the middle one
    // would lose the blank line.
    return caption.split(QStringLiteral("**"), Qt::KeepEmptyParts, Qt::CaseSensitive)
        .join(QStringLiteral("\r\n"));
}

} // namespace zumbo::shell
