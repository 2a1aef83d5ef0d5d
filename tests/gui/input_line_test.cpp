// The input line: a long line held aside and shown by its ends, edited, copied and pasted whole.
#include "controls/InputLine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// 100 000 bytes, with two-byte characters at both ends, where the line is shown.
const QByteArray Long = QByteArray("h\xc3\xa9").repeated(10000) + QByteArray(40000, 'm')
                        + QByteArray("t\xc3\xa9").repeated(10000);

struct EditCase {
    const char* name;
    std::function<void(InputLine&)> edit;
    QByteArray expected;
};

class HeldLineEdits : public testing::TestWithParam<EditCase> {};

TEST_P(HeldLineEdits, EditTheWholeLine)
{
    InputLine line;
    line.setUtf8(Long);
    ASSERT_LE(line.QLineEdit::text().size(), 2 * InputLine::ShownEnds + 1)
        << "only the ends are laid out";
    GetParam().edit(line);
    EXPECT_EQ(line.utf8(), GetParam().expected);
    EXPECT_EQ(line.text(), QString::fromUtf8(GetParam().expected));
}

void Press(InputLine& line, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(&line, key, modifiers);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldLineEdits,
    testing::Values(EditCase{"typed_at_the_end", [](InputLine& l) { QTest::keyClicks(&l, "xy"); },
                             Long + "xy"},
                    EditCase{"typed_at_the_start",
                             [](InputLine& l) {
                                 Press(l, Qt::Key_Home);
                                 QTest::keyClicks(&l, "x");
                             },
                             "x" + Long},
                    EditCase{"typed_after_a_two_byte_character",
                             [](InputLine& l) {
                                 l.setCursorPosition(2);
                                 QTest::keyClicks(&l, "x");
                             },
                             Long.first(3) + "x" + Long.sliced(3)},
                    EditCase{"backspace_in_the_tail",
                             [](InputLine& l) { Press(l, Qt::Key_Backspace); }, Long.chopped(2)},
                    EditCase{"delete_in_the_head",
                             [](InputLine& l) {
                                 Press(l, Qt::Key_Home);
                                 Press(l, Qt::Key_Delete);
                             },
                             Long.sliced(1)},
                    EditCase{"select_all_and_type",
                             [](InputLine& l) {
                                 Press(l, Qt::Key_A, Qt::ControlModifier);
                                 QTest::keyClicks(&l, "z");
                             },
                             "z"},
                    EditCase{"cut_across_the_middle",
                             [](InputLine& l) {
                                 l.setSelection(1, int(l.QLineEdit::text().size()) - 2);
                                 Press(l, Qt::Key_X, Qt::ControlModifier);
                                 EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(),
                                           Long.sliced(1, Long.size() - 3));
                             },
                             Long.first(1) + Long.last(2)},
                    EditCase{"pasted_into_the_head",
                             [](InputLine& l) {
                                 QGuiApplication::clipboard()->setText(QString(50000, QChar('p')));
                                 l.setCursorPosition(1);
                                 Press(l, Qt::Key_V, Qt::ControlModifier);
                             },
                             Long.first(1) + QByteArray(50000, 'p') + Long.sliced(1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputLine, DeletingTheEllipsisDeletesTheMiddle)
{
    InputLine line;
    line.setUtf8(Long);
    const QString shown = line.QLineEdit::text();
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    ASSERT_GT(ellipsis, 0);
    line.setCursorPosition(int(ellipsis + 1));
    Press(line, Qt::Key_Backspace);
    EXPECT_EQ(line.text(), QString(shown).remove(ellipsis, 1));
    EXPECT_TRUE(Long.startsWith(line.utf8().first(ellipsis)));
    QTest::keyClicks(&line, "x");
    EXPECT_EQ(line.text(), QString(shown).replace(ellipsis, 1, "x"))
        << "the line is the line edit's own again";
}

TEST(InputLine, LongPasteIntoAShortLineIsHeldAndShortEditsStayTheLineEdits)
{
    InputLine line;
    QTest::keyClicks(&line, "ab");
    Press(line, Qt::Key_Left);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(Long));
    Press(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line.utf8(), "a" + Long + "b");
    EXPECT_LE(line.QLineEdit::text().size(), 2 * InputLine::ShownEnds + 1);
    Press(line, Qt::Key_A, Qt::ControlModifier);
    Press(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), "a" + Long + "b")
        << "a copy takes the middle too";

    line.setText("short");
    EXPECT_EQ(line.QLineEdit::text(), "short");
    QTest::keyClicks(&line, "er");
    Press(line, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(line.text(), "short") << "a short line keeps the line edit's undo";
    line.clear();
    EXPECT_TRUE(line.text().isEmpty());
    EXPECT_TRUE(line.utf8().isEmpty());
}

}  // namespace
