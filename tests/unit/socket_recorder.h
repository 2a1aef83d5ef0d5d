// A test fixture for SocketComponent: records every event it raises and every box it shows.
#pragma once

#include "net/SocketComponent.h"
#include "tests/support/RecordingUi.h"
#include "tests/unit/socket_peer.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

// One event raised by the component: its name, the socket, and for errors the code and text.
struct RecordedEvent {
    RecordedEvent(QString name, int socket, int error = 0, QString text = {})
        : name(std::move(name)), socket(socket), error(error), text(std::move(text))
    {
    }
    QString name;
    int socket;
    int error;
    QString text;
    bool operator==(const RecordedEvent&) const = default;
};

inline void PrintTo(const RecordedEvent& e, std::ostream* out)
{
    *out << "{" << e.name.toStdString() << " " << e.socket;
    if (e.name == "error")
        *out << " " << e.error << " \"" << e.text.toStdString() << "\"";
    *out << "}";
}

class SocketTest : public testing::Test {
protected:
    // Sets every handler; `react` runs after each event is recorded.
    void RecordEvents(bool withErrorHandler = true)
    {
        auto record = [this](const char* name) {
            return [this, name](SocketComponent* sender, int socket) {
                EXPECT_EQ(sender, &sockets);
                Add({name, socket});
            };
        };
        sockets.onDataAvailable = record("read");
        sockets.onDataNeeded = record("needed");
        sockets.onSessionClosed = record("closed");
        sockets.onSessionAvailable = record("available");
        sockets.onSessionConnected = record("connected");
        if (withErrorHandler) {
            sockets.onErrorOccurred = [this](SocketComponent* sender, int socket, int error,
                                             const QString& text) {
                EXPECT_EQ(sender, &sockets);
                Add({"error", socket, error, text});
            };
        }
    }

    long Count(const QString& name) const
    {
        return std::count_if(events.begin(), events.end(),
                             [&](const RecordedEvent& e) { return e.name == name; });
    }

    // Pumps until one of the events named has come.
    bool PumpUntilEvent(std::initializer_list<const char*> names)
    {
        return peer::PumpUntil([&] {
            for (const char* name : names)
                if (Count(name) > 0)
                    return true;
            return false;
        });
    }

    RecordingUi ui;
    SocketComponent sockets;
    std::vector<RecordedEvent> events;
    std::function<void(const RecordedEvent&)> react;

private:
    void Add(const RecordedEvent& e)
    {
        events.push_back(e);
        if (react)
            react(e);
    }
};
