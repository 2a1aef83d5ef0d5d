// The desktop's own file dialog and link handler as the program runs them: the filters, the names
// kept, no file left behind, links passed on as written; a Yes/No question.
#include "platform/ui/QtUiHandler.h"

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <utility>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString QtDialogState()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + "/QtProject.conf";
}

class SaveFileDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"t.txt", "notes", "run.log"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QFile::remove(QtDialogState());
    }

    // Runs the dialog as the capture file's chooser does, with `steps` inside it.
    // The name confirmed (and in `filter` the filter chosen then), or nothing.
    std::optional<QString> Run(const std::function<void(QFileDialog*)>& steps,
                               int* filter = nullptr)
    {
        QTimer::singleShot(0, [steps] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            steps(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        const auto saved = handler.saveFileName({"Save received data to file",
                                                 {"Text Files (*.txt)", "All Files (*.*)"},
                                                 "txt",
                                                 folder.path(),
                                                 folder.filePath("t.txt")});
        if (saved && filter)
            *filter = saved->filter;
        return saved ? std::optional<QString>(saved->name) : std::nullopt;
    }

    // The file names the dialog lists, once it has read the folder.
    static QStringList Listed(QFileDialog* dialog)
    {
        auto* view = dialog->findChild<QListView*>("listView");
        QStringList names;
        static_cast<void>(QTest::qWaitFor([&] {
            names.clear();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                names << view->model()->index(row, 0, root).data().toString();
            return names.size() >= 1;
        }));
        names.sort();
        return names;
    }

    static QComboBox* FileTypes(QFileDialog* dialog)
    {
        return dialog->findChild<QComboBox*>("fileTypeCombo");
    }
    static QLineEdit* FileName(QFileDialog* dialog)
    {
        return dialog->findChild<QLineEdit*>("fileNameEdit");
    }
    // Types `name` over the name box's text and confirms it with Enter. Typing replaces the
    // selected file only while the name box has the focus.
    static void ConfirmName(QFileDialog* dialog, const QString& name)
    {
        QApplication::setActiveWindow(dialog);
        FileName(dialog)->setFocus();
        FileName(dialog)->selectAll();
        QTest::keyClicks(FileName(dialog), name);
        QTest::keyClick(FileName(dialog), Qt::Key_Return);
    }

    QTemporaryDir folder;
    ui::QtUiHandler handler;
};

// An existing-file request opens an open dialog that takes only a file that exists.
TEST_F(SaveFileDialog, ExistingFileRequestRunsAnOpenDialog)
{
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QFileDialog::FileMode files = QFileDialog::AnyFile;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        mode = dialog->acceptMode();
        files = dialog->fileMode();
        ConfirmName(dialog, "run.log");
        if (dialog->isVisible())
            dialog->reject();
    });
    ui::SaveFileRequest request{"Key", {"All Files (*.*)"}, {}, folder.path(), {}};
    request.existingFile = true;
    const auto chosen = handler.saveFileName(request);
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(files, QFileDialog::ExistingFile);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->name, folder.filePath("run.log"));
}

TEST_F(SaveFileDialog, AllFilesListsEveryFileAndKeepsTheTypedName)
{
    QStringList types, textFiles, allFiles;
    QString nameAfterPick;
    Run([&](QFileDialog* dialog) {
        for (int i = 0; i < FileTypes(dialog)->count(); ++i)
            types << FileTypes(dialog)->itemText(i);
        textFiles = Listed(dialog);
        FileTypes(dialog)->setFocus();
        QTest::keyClick(FileTypes(dialog), Qt::Key_Down);  // as a person picks the next type
        static_cast<void>(QTest::qWaitFor([&] { return Listed(dialog).size() > 1; }, 2000));
        allFiles = Listed(dialog);
        nameAfterPick = FileName(dialog)->text();
    });
    EXPECT_EQ(types, (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(textFiles, QStringList{"t.txt"});
    EXPECT_EQ(allFiles, (QStringList{"notes", "run.log", "t.txt"}));
    EXPECT_EQ(nameAfterPick, "t.txt");
}

TEST_F(SaveFileDialog, ConfirmsTheFullNameWithTheDefaultExtension)
{
    int filter = -1;
    const auto chosen = Run(
        [](QFileDialog* dialog) {
            Listed(dialog);  // the folder read, the dialog has shown the name it started with
            ConfirmName(dialog, "cap");
        },
        &filter);
    EXPECT_EQ(chosen, folder.filePath("cap.txt"));
    EXPECT_EQ(filter, 0) << "the text filter was the one chosen";
}

TEST_F(SaveFileDialog, ReportsTheFilterChosen)
{
    int filter = -1;
    const auto chosen = Run(
        [](QFileDialog* dialog) {
            Listed(dialog);
            FileTypes(dialog)->setFocus();
            QTest::keyClick(FileTypes(dialog), Qt::Key_Down);  // "All Files (*.*)"
            ConfirmName(dialog, "cap.log");
        },
        &filter);
    EXPECT_EQ(chosen, folder.filePath("cap.log"));
    EXPECT_EQ(filter, 1);
}

TEST_F(SaveFileDialog, LeavesNoStateFileInTheConfigurationFolder)
{
    EXPECT_EQ(Run([](QFileDialog*) {}), std::nullopt);
    EXPECT_EQ(Run([](QFileDialog* dialog) { QTest::keyClick(FileName(dialog), Qt::Key_Return); }),
              folder.filePath("t.txt"));
    EXPECT_FALSE(QFile::exists(QtDialogState())) << "the program keeps one store only";
    EXPECT_EQ(QDir(QFileInfo(QtDialogState()).path()).entryList(QDir::Files), QStringList());
}

// The desktop opens links with xdg-open; one first on the PATH records what it is handed.
class ShellOpen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + path);
    }
    void TearDown() override { qputenv("PATH", path); }

    // The arguments xdg-open was started with, one a line.
    QByteArray Handed() const
    {
        QFile args(bin.filePath("xdg-open.args"));
        static_cast<void>(QTest::qWaitFor([&] { return args.exists(); }, 5000));
        return args.open(QIODevice::ReadOnly) ? args.readAll() : QByteArray("<not started>");
    }

    QTemporaryDir bin;
    QByteArray path;
    ui::QtUiHandler handler;
};

TEST_F(ShellOpen, MailLinkIsHandedOverAsWritten)
{
    handler.openUrl("mailto:vastel@example.org?Subject=\"Mail from Vastel user\"",
                    ui::ShowCommand::Maximized);
    EXPECT_EQ(Handed(), "mailto:vastel@example.org?Subject=\"Mail from Vastel user\"\n");
}

TEST_F(ShellOpen, AddressWithoutASchemeOpensAsAWebPage)
{
    handler.openUrl("example.org", ui::ShowCommand::Normal);
    EXPECT_EQ(Handed(), "http://example.org\n");
}

// A question answers Yes only for its Yes button; Esc, Enter and the close box answer No.
TEST(QuestionBox, AnswersYesOnlyForItsYesButton)
{
    struct {
        const char* name;
        std::function<void(QMessageBox*)> act;
        ui::Answer answer;
    } const cases[] = {
        {"Yes pressed", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); },
         ui::Answer::Yes},
        {"No pressed", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); },
         ui::Answer::No},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, ui::Answer::No},
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, ui::Answer::No},
        {"close box", [](QMessageBox* box) { box->close(); }, ui::Answer::No},
    };
    ui::QtUiHandler handler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            c.act(box);
        });
        EXPECT_EQ(handler.messageBox({"Go on?", "Question", ui::Icon::Warning, ui::Buttons::YesNo}),
                  c.answer);
    }
}

}  // namespace
