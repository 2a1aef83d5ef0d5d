// Start-up and clean-up, the last error, the blocking-call controls and the notification event.
#include "platform/winsock/BlockingCall.h"
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SocketTable.h"

#include <cstring>

namespace winsock {

namespace {
int startups = 0;
int lastError = 0;
constexpr WORD version11 = 0x0101;
}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    // Version 1.1 is the one offered: a request below it is refused, one above it gets 1.1.
    const int major = versionRequested & 0xff;
    const int minor = versionRequested >> 8;
    const int error = major < 1 || (major == 1 && minor < 1) ? WSAVERNOTSUPPORTED
                      : !data                                ? WSAEFAULT
                                                             : 0;
    if (error) {
        WSASetLastError(error);
        return error;
    }
    data->wVersion = version11;
    data->wHighVersion = version11;
    std::strcpy(data->szDescription, "Windows Sockets 1.1 over POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    ++startups;
    return 0;
}

int WSACleanup()
{
    if (startups == 0)
        return Fail(WSANOTINITIALISED);
    if (--startups == 0)
        SocketTable::CloseAll();
    return 0;
}

int WSAGetLastError() { return lastError; }

void WSASetLastError(int error) { lastError = error; }

bool WSAIsBlocking() { return IsBlocking(); }

int WSACancelBlockingCall() { return CancelBlocking() ? 0 : Fail(WSAEINVAL); }

SocketMessage::SocketMessage(unsigned message, SOCKET socket, long lParam)
    : QEvent(EventType()), message(message), wParam(socket), lParam(lParam)
{
}

QEvent::Type SocketMessage::EventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

}  // namespace winsock
