// The translation of the system's error numbers into Windows Sockets error numbers.
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/WinSock.h"

// After WinSock.h: only the WSA names below are used, and the system defines none of them.
#include <netdb.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace winsock;

namespace {

TEST(WinSockErrors, SystemErrorsMapOntoWindowsSocketsNumbers)
{
    const std::pair<int, int> cases[] = {
        {EINTR, WSAEINTR},
        {EACCES, WSAEACCES},
        {EINVAL, WSAEINVAL},
        {EMFILE, WSAEMFILE},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEINPROGRESS},
        {EALREADY, WSAEALREADY},
        {ENOTSOCK, WSAENOTSOCK},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENODEV, WSAEADDRNOTAVAIL},
        {EMSGSIZE, WSAEMSGSIZE},
        {ENETDOWN, WSAENETDOWN},
        {ENETUNREACH, WSAENETUNREACH},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {ENOBUFS, WSAENOBUFS},
        {EISCONN, WSAEISCONN},
        {ENOTCONN, WSAENOTCONN},
        {EPIPE, WSAESHUTDOWN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EHOSTDOWN, WSAEHOSTDOWN},
        {ENAMETOOLONG, WSAENAMETOOLONG},
        {EIO, WSASYSNOTREADY},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(FromErrno(error), code) << "errno " << error;
}

TEST(WinSockErrors, LookUpFailuresMapOntoHostErrors)
{
    const std::pair<int, int> cases[] = {
        {EAI_NONAME, WSAHOST_NOT_FOUND},    {EAI_AGAIN, WSATRY_AGAIN},
        {EAI_FAIL, WSANO_RECOVERY},         {EAI_NODATA, WSANO_DATA},
        {EAI_MEMORY, WSAENOBUFS},           {EAI_BADFLAGS, WSAEINVAL},
        {EAI_FAMILY, WSAEAFNOSUPPORT},      {EAI_SERVICE, WSATYPE_NOT_FOUND},
        {EAI_SOCKTYPE, WSAESOCKTNOSUPPORT},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(FromAddrInfoError(code, 0), expected) << "code " << code;
    EXPECT_EQ(FromAddrInfoError(EAI_SYSTEM, ECONNREFUSED), WSAECONNREFUSED);
}

}  // namespace
