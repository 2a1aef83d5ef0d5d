// Test support: the program's windows made as the program entry makes them, and a few probes.
#pragma once

#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "controls/FindBar.h"
#include "controls/InputLine.h"
#include "controls/TranscriptView.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConnectionDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/ServicesDialog.h"
#include "dialogs/SetupDialog.h"
#include "net/SocketComponent.h"
#include "settings/SessionSettings.h"
#include "tests/support/Controls.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingUi.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <functional>

// The settings store's file for this test process.
inline QString SettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + "/vastel/registry.reg";
}

// Stores the five settings as a setup dialog's OK would, or removes the store when host and port
// are both null.
inline void StoreSettings(const QString& host, const QString& port, bool addCrLf = true,
                          bool saveReceived = false, const QString& captureFile = QString())
{
    QFile::remove(SettingsFile());
    if (host.isNull() && port.isNull())
        return;
    sessionSettings.addCrLf = addCrLf;
    sessionSettings.saveReceived = saveReceived;
    sessionSettings.captureFileName = captureFile;
    saveSettings(port, host);
}

// Installed before the windows are made and removed after they are gone.
struct RecordingUiFirst {
    RecordingUi ui;
};

struct Program : RecordingUiFirst, ProgramWindows {
    Program()
    {
        mainWindow->show();
        // Menu shortcuts reach only the active window.
        QApplication::setActiveWindow(mainWindow);
        EXPECT_TRUE(QTest::qWaitForWindowActive(mainWindow));
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (qsizetype i = 0; i < control<TranscriptView>(mainWindow, "transcript")->entryCount();
             ++i)
            lines << QString::fromUtf8(
                control<TranscriptView>(mainWindow, "transcript")->entryBytes(i));
        return lines;
    }
    QList<QColor> Colours() const
    {
        QList<QColor> colours;
        for (qsizetype i = 0; i < control<TranscriptView>(mainWindow, "transcript")->entryCount();
             ++i)
            colours << control<TranscriptView>(mainWindow, "transcript")->entryColour(i);
        return colours;
    }
    QStringList Panels() const
    {
        return {control<QLabel>(mainWindow, "statusPanel0")->text(),
                control<QLabel>(mainWindow, "statusPanel1")->text(),
                control<QLabel>(mainWindow, "statusPanel2")->text()};
    }
    // connect, listen, cancel, setup: menu item and toolbar button must agree.
    std::array<bool, 4> CommandState() const
    {
        EXPECT_EQ(control<QAction>(mainWindow, "connectAction")->isEnabled(),
                  control<QToolButton>(mainWindow, "connectButton")->isEnabled());
        EXPECT_EQ(control<QAction>(mainWindow, "listenAction")->isEnabled(),
                  control<QToolButton>(mainWindow, "listenButton")->isEnabled());
        EXPECT_EQ(control<QAction>(mainWindow, "cancelAction")->isEnabled(),
                  control<QToolButton>(mainWindow, "cancelButton")->isEnabled());
        EXPECT_EQ(control<QAction>(mainWindow, "setupAction")->isEnabled(),
                  control<QToolButton>(mainWindow, "setupButton")->isEnabled());
        return {control<QAction>(mainWindow, "connectAction")->isEnabled(),
                control<QAction>(mainWindow, "listenAction")->isEnabled(),
                control<QAction>(mainWindow, "cancelAction")->isEnabled(),
                control<QAction>(mainWindow, "setupAction")->isEnabled()};
    }
    bool WaitFor(const std::function<bool()>& condition, int ms = 5000) const
    {
        return QTest::qWaitFor(condition, ms);
    }
};

inline constexpr std::array<bool, 4> IdleState{true, true, false, true};
inline constexpr std::array<bool, 4> BusyState{false, false, true, false};
inline constexpr std::array<bool, 4> SetupOnlyState{false, false, false, true};
inline const QStringList IdleStatusTexts{"Connection status: Disconnected",
                                         "Remote IP address: N/A", "Local IP address: N/A"};
