/*
 * Checks how "**" marks in help captions turn into CR LF line breaks, first on the whole designed
 * text, then on short captions with no marks, adjacent marks and odd numbers of stars.
 */
#include "shell/HelpText.h"

#include <QStringList>
#include <gtest/gtest.h>

using zumbo::shell::breakHelpLines;
using zumbo::shell::designedHelpText;

TEST(HelpText, DesignedTextShowsFourLinesAnEmptyOneAndTheThanks)
{
    // Splitting at CR LF makes each break a list boundary, so two marks in a row show up as the
    // empty fifth entry. A mark left unconverted would keep its stars and join two lines, failing
    // the comparison.
    const QStringList lines = breakHelpLines(designedHelpText()).split(QStringLiteral("\r\n"));
    const QStringList expected{
        QStringLiteral(u"Keys \u00AB0\u00BB to \u00AB9\u00BB change the soundbank."),
        QStringLiteral(u"Keys \u00ABA\u00BB to \u00ABZ\u00BB play the sounds."),
        QStringLiteral(u"\u00ABControl+Shift+F4\u00BB is the emergency exit hotkey."),
        QStringLiteral("Doubleclick on the app's banner to toggle Toddler Mode."),
        QString(),
        QStringLiteral("Thank you for using Zumbo!"),
    };
    EXPECT_EQ(lines, expected);
}

TEST(HelpText, EveryDoubleStarBecomesCrLf)
{
    struct Case
    {
        const char *caption;
        const char *shown;
    };
    const Case cases[] = {
        {"", ""},
        {"no marks", "no marks"},
        {"**", "\r\n"},
        {"a**b", "a\r\nb"},
        {"a****b", "a\r\n\r\nb"},
        {"a***b", "a\r\n*b"},   // matched from the left
        {"*a*", "*a*"},         // a single star is text
        {"**a**", "\r\na\r\n"}, // marks at both ends
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(breakHelpLines(QString::fromUtf8(c.caption)), QString::fromUtf8(c.shown));
    }
}
