// Translation of the system's error numbers into Windows Sockets error numbers.
#include "platform/winsock/ErrorMap.h"

#include "platform/winsock/SystemHeaders.h"

namespace winsock {

int FromErrno(int error)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
        return WSAEACCES;
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
        return WSAEMFILE;
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    // Linux's answer to a multicast group joined on an interface address that is not local.
    case ENODEV:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
        return WSAENOBUFS;
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    // Linux reports a send after our side was shut down as EPIPE (send tells this from a reset).
    case EPIPE:
        return WSAESHUTDOWN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENOTEMPTY:
        return WSAENOTEMPTY;
    case EUSERS:
        return WSAEUSERS;
    case EDQUOT:
        return WSAEDQUOT;
    case ESTALE:
        return WSAESTALE;
    case EREMOTE:
        return WSAEREMOTE;
    default:
        return WSASYSNOTREADY;
    }
}

int FromAddrInfoError(int code, int error)
{
    switch (code) {
    case sys::eaiNoname:
        return WSAHOST_NOT_FOUND;
    case sys::eaiAgain:
        return WSATRY_AGAIN;
    case sys::eaiFail:
        return WSANO_RECOVERY;
    // The name exists but has no address of the family asked for.
    case sys::eaiNodata:
        return WSANO_DATA;
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case sys::eaiMemory:
        return WSAENOBUFS;
    case sys::eaiFamily:
        return WSAEAFNOSUPPORT;
    case sys::eaiService:
        return WSATYPE_NOT_FOUND;
    case sys::eaiSocktype:
        return WSAESOCKTNOSUPPORT;
    case sys::eaiBadflags:
        return WSAEINVAL;
    case EAI_SYSTEM:
        return FromErrno(error);
    default:
        return WSANO_RECOVERY;
    }
}

int Fail(int error)
{
    WSASetLastError(error);
    return SOCKET_ERROR;
}

int FailFromErrno() { return Fail(FromErrno(errno)); }

}  // namespace winsock
