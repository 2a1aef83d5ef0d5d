// Translation of the system's error numbers into Windows Sockets error numbers.
#pragma once

namespace winsock {

// The Windows Sockets number for an errno value (WSASYSNOTREADY for one with no counterpart).
int FromErrno(int error);
// The Windows Sockets number for a getaddrinfo result code; `error` is errno for EAI_SYSTEM.
int FromAddrInfoError(int code, int error);

// Leaves `error` for WSAGetLastError and returns SOCKET_ERROR, the failure result of most calls.
int Fail(int error);
// The same with the translation of the current errno.
int FailFromErrno();

}  // namespace winsock
