// Test support: the program's windows with UDP chosen, and the steps the UDP tests share.
#pragma once

#include "tests/gui/Program.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class UdpWindow : public testing::Test {
protected:
    // The windows, made once per test unless a test makes them itself with its own options.
    void Start(bool addCrLf = true, bool saveReceived = false, const QString& captureFile = {})
    {
        StoreSettings("127.0.0.1", "7", addCrLf, saveReceived, captureFile);
        program = std::make_unique<Program>();
        sessionSettings.useUdp = true;
    }

    // Connect with UDP to host at port; returns once the peer is set.
    void Connect(const QString& host, std::uint16_t port, bool addCrLf = true)
    {
        if (!program)
            Start(addCrLf);
        sessionSettings.addCrLf = addCrLf;
        sessionSettings.hostAddress = host;
        sessionSettings.portText = QString::number(port);
        control<QToolButton>(program->mainWindow, "connectButton")->click();
        ASSERT_TRUE(program->WaitFor([&] {
            return program->mainWindow->sessionState() == SessionState::UdpPeer;
        })) << program->Lines().join('\n').toStdString();
    }

    // Listen with UDP on every address (or on `host` alone) at a port the system picks; that port.
    std::uint16_t Listen(const QString& host = "0.0.0.0", bool addressOnly = false)
    {
        if (!program)
            Start();
        sessionSettings.hostAddress = host;
        sessionSettings.portText = "0";
        sessionSettings.listenAddressOnly = addressOnly;
        control<QToolButton>(program->mainWindow, "listenButton")->click();
        EXPECT_EQ(program->mainWindow->sessionState(), SessionState::UdpListening);
        return Socket()->localEndpoint(Socket()->listenSocket()).port();
    }

    void Type(const QString& text)
    {
        Input()->setText(text);
        QTest::keyClick(Input(), Qt::Key_Return);
    }

    void SetHexInput(bool on)
    {
        auto* hex = control<QAction>(program->mainWindow, "hexInputAction");
        if (hex->isChecked() != on)
            hex->trigger();
    }

    SocketComponent* Socket() const
    {
        return control<SocketComponent>(program->mainWindow, "socket");
    }
    TranscriptView* View() const
    {
        return control<TranscriptView>(program->mainWindow, "transcript");
    }
    InputLine* Input() const { return control<InputLine>(program->mainWindow, "inputLine"); }

    QStringList LinesSince(qsizetype entry) const { return program->Lines().mid(entry); }
    QList<QByteArray> EntriesSince(qsizetype entry) const
    {
        QList<QByteArray> entries;
        for (qsizetype i = entry; i < View()->entryCount(); ++i)
            entries << View()->entryBytes(i);
        return entries;
    }

    static QByteArray CapturedSoFar(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void TearDown() override { sessionSettings.useUdp = false; }

    std::unique_ptr<Program> program;
};
