// The style's extension-button arrows: not read while windows are made and shown, the style's own
// pixels once drawn; every other icon is the style's.
#include "platform/ui/LazyIconStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

bool ImagePluginLoaded()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

QImage Drawn(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// First in this program: no other test has read an image yet.
TEST(LazyIconStyle, AWindowWithMenuBarAndToolBarReadsNoImageUntilAnArrowIsDrawn)
{
    ASSERT_FALSE(ImagePluginLoaded());
    auto* style = new ui::LazyIconStyle;
    QApplication::setStyle(style);
    QMainWindow window;
    window.menuBar()->addMenu("&File");
    window.addToolBar("Tools")->addAction("Go");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(ImagePluginLoaded());
    EXPECT_FALSE(Drawn(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)).isNull());
    EXPECT_TRUE(ImagePluginLoaded());
}

TEST(LazyIconStyle, DrawsTheStylesOwnIcons)
{
    ui::LazyIconStyle lazy;
    QProxyStyle plain;
    for (const QStyle::StandardPixmap icon :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
          QStyle::SP_ArrowRight}) {
        const QImage expected = Drawn(plain.standardIcon(icon));
        ASSERT_FALSE(expected.isNull()) << icon;
        EXPECT_EQ(Drawn(lazy.standardIcon(icon)), expected) << icon;
    }
}

}  // namespace
