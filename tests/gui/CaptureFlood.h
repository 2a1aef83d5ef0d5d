// Test support: the real window, capture on, flooded by a peer thread on 127.0.0.1, with a probe of
// its key answers.
#pragma once

#include "tests/gui/Program.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/socket_peer.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

// Presses a key in the input line every 20 ms from a thread of its own, as a person typing
// does while the window is busy, and keeps the longest time one waited to be answered. The
// thread posts only the moment of the press; the key event itself is made on the window's thread.
class KeyProbe : public QObject {
public:
    explicit KeyProbe(QLineEdit* line) : line_(line)
    {
        typist_ = std::thread([this] {
            while (!stop_) {
                QCoreApplication::postEvent(this, new Press);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~KeyProbe() override
    {
        stop_ = true;
        typist_.join();
        QCoreApplication::removePostedEvents(this);
    }
    qint64 longestAnswerMs() const { return longest_; }
    int answered() const { return answered_; }

protected:
    void customEvent(QEvent* event) override
    {
        const auto pressed = static_cast<const Press*>(event)->pressed;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(line_, &key);
        const auto waited = std::chrono::steady_clock::now() - pressed;
        longest_ = std::max<qint64>(
            longest_, std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
        ++answered_;
    }

private:
    struct Press : QEvent {
        Press() : QEvent(QEvent::User) {}
        std::chrono::steady_clock::time_point pressed = std::chrono::steady_clock::now();
    };

    QLineEdit* line_;
    std::atomic<bool> stop_ = false;
    std::thread typist_;
    qint64 longest_ = 0;
    int answered_ = 0;
};

// The window connects to a peer thread, which sends `first`, waits for the go, sends `second`
// and then closes (or resets).
class CaptureFlood : public testing::Test {
protected:
    // Makes the windows, capture on to capturePath, and connects to the peer.
    void Start(const QString& capturePath)
    {
        StoreSettings("127.0.0.1", QString::number(listener.port()), true, true, capturePath);
        program = std::make_unique<Program>();
        program->optionsDialog
            ->fillFromSettings();  // the options dialog shown once: its box checked
        ASSERT_TRUE(program->optionsDialog->captureEnabled());
        control<QToolButton>(program->mainWindow, "connectButton")->click();
        accepted = std::async(std::launch::async, [this] { return listener.Accept(); });
        ASSERT_TRUE(program->WaitFor([&] { return program->mainWindow->isConnected(); }));
        fd = accepted.get();
        ASSERT_GE(fd, 0);
        entriesBefore = control<TranscriptView>(program->mainWindow, "transcript")->entryCount();
    }

    // Sends first at once and second after Go(); then closes, with a reset when asked.
    void Flood(QByteArray first, QByteArray second, bool reset = false)
    {
        sender = std::thread([this, first = std::move(first), second = std::move(second), reset] {
            try {
                peer::SendAll(fd, first);
                go.get_future().wait();
                peer::SendAll(fd, second);
            } catch (const std::exception&) {
                // The window went away: the test's own checks tell what was received.
            }
            reset ? peer::Reset(fd) : peer::Close(fd);
        });
    }
    void Go() { go.set_value(); }

    // Received bytes shown since the connection was made.
    QByteArray Shown() const
    {
        QByteArray shown;
        auto* view = control<TranscriptView>(program->mainWindow, "transcript");
        for (qsizetype i = entriesBefore; i < view->entryCount(); ++i)
            if (view->entryColour(i) == TranscriptColour::Navy)
                shown += view->entryBytes(i);
        return shown;
    }
    // Lines about the capture, each with its colour.
    QStringList CaptureLines() const
    {
        QStringList lines;
        const QStringList all = program->Lines();
        const QList<QColor> colours = program->Colours();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].startsWith("*** Capture"))
                lines << all[i] + (colours[i] == TranscriptColour::Red ? " (red)" : " (black)");
        return lines;
    }
    bool SessionEnded() const { return !program->mainWindow->isConnected(); }
    // Every chunk shown so far is in the capture, and what that changed has been told.
    bool CaptureSettled() const { return program->mainWindow->captureSettled(); }

    void TearDown() override
    {
        if (sender.joinable()) {
            try {
                go.set_value();
            } catch (const std::future_error&) {
            }
            sender.join();
        }
    }

    QTemporaryDir dir;
    peer::Listener listener;
    std::unique_ptr<Program> program;
    std::future<int> accepted;
    int fd = -1;
    std::promise<void> go;
    std::thread sender;
    qsizetype entriesBefore = 0;
};
