// The main window itself: the dialog commands, shortcuts in each state, sizes, the transcript's scroll, copy and focus rules.
#include "tests/gui/Program.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const char* name;
    std::function<void(MainWindow*)> run;
    std::function<QDialog*(Program&)> dialog;
};

class DialogCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(DialogCommand, ShowsItsDialogModally)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QDialog* expected = GetParam().dialog(program);
    QWidget* shown = nullptr;
    QTimer::singleShot(0, expected, [&] {
        shown = QApplication::activeModalWidget();
        expected->reject();
    });
    GetParam().run(program.mainWindow);
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DialogCommand,
    testing::Values(
        CommandCase{"options_menu", [](MainWindow* f) { f->optionsAction->trigger(); }, [](Program& p) -> QDialog* { return p.optionsDialog; }},
        CommandCase{"options_button", [](MainWindow* f) { f->optionsButton->click(); }, [](Program& p) -> QDialog* { return p.optionsDialog; }},
        CommandCase{"services_menu", [](MainWindow* f) { f->servicesAction->trigger(); }, [](Program& p) -> QDialog* { return p.servicesDialog; }},
        CommandCase{"services_button", [](MainWindow* f) { f->servicesButton->click(); }, [](Program& p) -> QDialog* { return p.servicesDialog; }},
        CommandCase{"about_menu", [](MainWindow* f) { f->aboutAction->trigger(); }, [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{"about_button", [](MainWindow* f) { f->aboutButton->click(); }, [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{"about_f1", [](MainWindow* f) { QTest::keyClick(f->inputLine, Qt::Key_F1); }, [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{"setup_alt_s", [](MainWindow* f) { QTest::keyClick(f->inputLine, Qt::Key_S, Qt::AltModifier); }, [](Program& p) -> QDialog* { return p.setupDialog; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shortcuts, DisabledCommandsIgnoreTheirKeys)
{
    StoreSettings(QString(), QString());
    Program program;
    for (Qt::Key key : {Qt::Key_C, Qt::Key_L, Qt::Key_A})
        QTest::keyClick(program.mainWindow->inputLine, key, Qt::AltModifier);
    EXPECT_TRUE(program.Lines().isEmpty());
    EXPECT_TRUE(program.ui.boxes.isEmpty());
    EXPECT_EQ(program.CommandState(), SetupOnlyState);
}

TEST(Shortcuts, AltCConnectsAndAltACancels)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QTest::keyClick(program.mainWindow->inputLine, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(program.CommandState(), BusyState);
    QTest::keyClick(program.mainWindow->inputLine, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Lines().mid(2), (QStringList{"*** Cancel pressed !", "-"}));
}

TEST(Layout, CannotShrinkAndGrowsWithItsContents)
{
    StoreSettings(QString(), QString());
    Program program;
    MainWindow* form = program.mainWindow;
    const QSize design = form->size();
    EXPECT_EQ(form->minimumSize(), design);
    EXPECT_EQ(form->windowTitle(), "Vastel");
    const QPoint offCentre = form->geometry().center() - form->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 8) << "placed at the centre of the screen";

    const QRect editBefore = form->inputLine->geometry();
    const QSize transcriptBefore = form->transcript->size();
    form->resize(design + QSize(200, 150));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->inputLine->height(), 23);
    EXPECT_EQ(form->inputLine->width(), editBefore.width() + 200);
    EXPECT_EQ(form->inputLine->y(), editBefore.y() + 150);
    EXPECT_EQ(form->transcript->size(), transcriptBefore + QSize(200, 150));
}

class Transcript : public testing::Test {
protected:
    void SetUp() override
    {
        StoreSettings(QString(), QString());
        program = std::make_unique<Program>();
        for (int i = 0; i < 200; ++i)
            program->mainWindow->addTranscriptLine(QString("line %1").arg(i), TranscriptColour::Navy);
        QCoreApplication::processEvents();
    }
    TranscriptView* view() const { return program->mainWindow->transcript; }
    std::unique_ptr<Program> program;
};

TEST_F(Transcript, NewLineScrollsBackToTheBottom)
{
    view()->ScrollLines(-20);
    ASSERT_FALSE(view()->AtBottom());
    program->mainWindow->addTranscriptLine("new", TranscriptColour::Black);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view()->AtBottom());
}

TEST_F(Transcript, WheelOverTheWindowScrollsOneLine)
{
    view()->ScrollLines(-20);
    const int top = view()->FirstVisibleLine();
    QWidget* toolbar = program->mainWindow->toolBar;
    const QPoint at = toolbar->rect().center();
    QWheelEvent down(at, toolbar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(toolbar, &down);
    EXPECT_EQ(view()->FirstVisibleLine(), top + 1);
    QWheelEvent up(at, toolbar->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(toolbar, &up);
    EXPECT_EQ(view()->FirstVisibleLine(), top);
}

TEST_F(Transcript, ClickWithoutSelectionFocusesTheInputLineAndCopyClearsTheSelection)
{
    view()->setFocus();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), program->mainWindow->inputLine);

    QGuiApplication::clipboard()->setText("before");
    view()->setFocus();
    view()->SetSelection(0, 6);  // "line 0"
    emit view()->MouseReleased(Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), view()) << "a selection keeps the focus for the copy";
    program->mainWindow->copyAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 0");
    EXPECT_TRUE(view()->SelectedText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), program->mainWindow->inputLine);

    QGuiApplication::clipboard()->setText("kept");
    program->mainWindow->copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept") << "copy with nothing selected copies nothing";
}

}  // namespace
