/*
 * Builds the splash window around a plain red pixmap and compares its title, size, colours, window
 * flags and the look and place of its two children with fixed values, without showing it.
 */
#include "shell/frmWait.h"

#include "shell/ImageBox.h"

#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

namespace zumbo::shell::test {
namespace {

TEST(FrmWait, SplashIsAsDesigned)
{
    QPixmap banner(252, 57);
    banner.fill(Qt::red);
    frmWait splash(banner);
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Loading..."));
    EXPECT_EQ(splash.size(), QSize(268, 86));
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(Qt::white));
    // Titled, without buttons, out of the taskbar.
    EXPECT_EQ(splash.windowType(), Qt::Tool);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowMinMaxButtonsHint);

    EXPECT_EQ(splash.Label1->text(), QStringLiteral("Please wait... Zumbo is loading!"));
    EXPECT_EQ(splash.Label1->geometry(), QRect(6, 62, 257, 21));
    EXPECT_EQ(splash.Label1->font().family(), QStringLiteral("Comic Sans MS"));
    EXPECT_DOUBLE_EQ(splash.Label1->font().pointSizeF(), 9.75);
    EXPECT_TRUE(splash.Label1->font().bold());
    // Masked because alignment() also carries vertical flags, which this check leaves open.
    EXPECT_EQ(splash.Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(splash.Image1->geometry(), QRect(8, 0, 252, 57));
    // Equal cache keys mean the same pixmap contents, so a scaled or redrawn copy would fail here.
    EXPECT_EQ(splash.Image1->pixmap().cacheKey(), banner.cacheKey());
    // The label lies over the banner.
    const QObjectList &children = splash.children();
    // Qt paints later siblings over earlier ones, so the higher index is the one on top.
    EXPECT_GT(children.indexOf(splash.Label1), children.indexOf(splash.Image1));
}

} // namespace
} // namespace zumbo::shell::test
