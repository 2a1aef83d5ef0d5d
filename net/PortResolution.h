// The port of a port text: a service name for "tcp" (or "udp"), else a strictly converted integer.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QString>

#include <cstdint>

// The strict integer conversion: leading blanks, an optional sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X", and nothing after them; the value must fit
// 32 bits (signed for decimal). Throws EConvertError "'%s' is not a valid integer value".
std::int32_t toStrictInt(const QString& text);

// The port, in network byte order: the service entry's port when the text names a service for
// "tcp", else the low 16 bits of the integer. Throws EConvertError as toStrictInt does.
winsock::u_short resolvePort(const QString& port);
// The same for UDP: a service name is looked up for "udp".
winsock::u_short resolveDatagramPort(const QString& port);
