// The look-ups: the local host's name, host names over getaddrinfo, services and protocols.
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SocketAddress.h"
#include "platform/winsock/SystemHeaders.h"

#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

namespace winsock {

namespace {
// The storage behind each kind of entry, overwritten by the next look-up of that kind.
struct HostStorage {
    std::string name;
    std::vector<u_long> addresses;
    std::vector<char*> addressList;
    char* noAliases[1] = {nullptr};
    hostent entry;
};

struct ServiceStorage {
    std::string name;
    std::string protocol;
    char* noAliases[1] = {nullptr};
    servent entry;
};

struct ProtocolStorage {
    std::string name;
    char* noAliases[1] = {nullptr};
    protoent entry;
};

// getservbyname_r and getprotobyname_r want room for the database line they parse.
constexpr size_t lineBuffer = 4096;
}  // namespace

int gethostname(char* name, int namelen)
{
    if (!name || namelen <= 0)
        return Fail(WSAEFAULT);
    if (::gethostname(name, size_t(namelen)) != 0)
        return Fail(errno == ENAMETOOLONG ? WSAEFAULT : FromErrno(errno));
    return 0;
}

hostent* gethostbyname(const char* name)
{
    static HostStorage host;
    if (!name) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    ::addrinfo hints{};
    hints.ai_family = sys::afInet;
    hints.ai_socktype = ::SOCK_STREAM;
    hints.ai_flags = sys::aiCanonname;
    ::addrinfo* found = nullptr;
    if (const int code = ::getaddrinfo(name, nullptr, &hints, &found)) {
        Fail(FromAddrInfoError(code, errno));
        return nullptr;
    }
    host.name = found->ai_canonname ? found->ai_canonname : name;
    host.addresses.clear();
    for (const ::addrinfo* a = found; a; a = a->ai_next)
        host.addresses.push_back(
            reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    host.addressList.clear();
    for (u_long& address : host.addresses)
        host.addressList.push_back(reinterpret_cast<char*>(&address));
    host.addressList.push_back(nullptr);
    host.entry = hostent{host.name.data(), host.noAliases, short(AF_INET), short(sizeof(u_long)),
                         host.addressList.data()};
    return &host.entry;
}

std::optional<in_addr> ResolveFirstAddress(const char* name)
{
    const hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list[0])
        return std::nullopt;
    in_addr address;
    std::memcpy(&address.s_addr, host->h_addr_list[0], sizeof address.s_addr);
    return address;
}

namespace {
int familyToSystem(int family)
{
    return family == AF_INET ? sys::afInet : family == AF_INET6 ? sys::afInet6 : sys::afUnspec;
}

// One result of ours and the socket address behind it, freed together.
struct AddressInfo {
    addrinfo info;
    sockaddr_storage address;
    std::string canonicalName;
};

int addressInfoError(int code)
{
    const int error = FromAddrInfoError(code, errno);
    WSASetLastError(error);
    return error;
}
}  // namespace

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    if (!res || (!node && !service))
        return addressInfoError(sys::eaiNoname);
    ::addrinfo systemHints{};
    if (hints) {
        if (hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET
            && hints->ai_family != AF_INET6)
            return addressInfoError(sys::eaiFamily);
        systemHints.ai_family = familyToSystem(hints->ai_family);
        systemHints.ai_socktype = hints->ai_socktype;
        systemHints.ai_protocol = hints->ai_protocol;
        systemHints.ai_flags = (hints->ai_flags & AI_PASSIVE ? sys::aiPassive : 0)
                               | (hints->ai_flags & AI_CANONNAME ? sys::aiCanonname : 0)
                               | (hints->ai_flags & AI_NUMERICHOST ? sys::aiNumerichost : 0);
    }
    ::addrinfo* found = nullptr;
    if (const int code = ::getaddrinfo(node, service, &systemHints, &found))
        return addressInfoError(code);
    addrinfo* first = nullptr;
    addrinfo** next = &first;
    for (const ::addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != sys::afInet && a->ai_family != sys::afInet6)
            continue;
        auto* item = new AddressInfo{};
        if (a->ai_canonname)
            item->canonicalName = a->ai_canonname;
        item->info.ai_flags = hints ? hints->ai_flags : 0;
        item->info.ai_family = a->ai_family == sys::afInet ? AF_INET : AF_INET6;
        item->info.ai_socktype = a->ai_socktype;
        item->info.ai_protocol = a->ai_protocol;
        item->info.ai_canonname = a->ai_canonname ? item->canonicalName.data() : nullptr;
        item->info.ai_addr = reinterpret_cast<sockaddr*>(&item->address);
        int length = sizeof item->address;
        FromSystemAddress(*reinterpret_cast<const ::sockaddr_storage*>(a->ai_addr),
                          item->info.ai_addr, &length);
        item->info.ai_addrlen = size_t(length);
        *next = &item->info;
        next = &item->info.ai_next;
    }
    ::freeaddrinfo(found);
    *res = first;
    return first ? 0 : addressInfoError(sys::eaiNodata);
}

void freeaddrinfo(addrinfo* ai)
{
    while (ai) {
        addrinfo* next = ai->ai_next;
        // Each result is the first member of its AddressInfo.
        delete reinterpret_cast<AddressInfo*>(ai);
        ai = next;
    }
}

int getnameinfo(const sockaddr* sa, int salen, char* host, u_long hostlen, char* serv,
                u_long servlen, int flags)
{
    ::sockaddr_storage address;
    socklen_t length;
    if (!ToSystemAddress(sa, salen, address, length))
        return addressInfoError(sys::eaiFamily);
    const int systemFlags = (flags & NI_NUMERICHOST ? sys::niNumerichost : 0)
                            | (flags & NI_NUMERICSERV ? sys::niNumericserv : 0);
    if (const int code = ::getnameinfo(reinterpret_cast<const ::sockaddr*>(&address), length, host,
                                       host ? hostlen : 0, serv, serv ? servlen : 0, systemFlags))
        return addressInfoError(code);
    return 0;
}

servent* getservbyname(const char* name, const char* proto)
{
    static ServiceStorage service;
    if (!name) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    ::servent result;
    ::servent* found = nullptr;
    std::vector<char> buffer(lineBuffer);
    if (::getservbyname_r(name, proto, &result, buffer.data(), buffer.size(), &found) != 0
        || !found) {
        Fail(WSANO_DATA);
        return nullptr;
    }
    service.name = found->s_name;
    service.protocol = found->s_proto;
    // Both sides keep the port in network byte order.
    service.entry = servent{service.name.data(), service.noAliases, short(found->s_port),
                            service.protocol.data()};
    return &service.entry;
}

protoent* getprotobyname(const char* name)
{
    static ProtocolStorage protocol;
    if (!name) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    ::protoent result;
    ::protoent* found = nullptr;
    std::vector<char> buffer(lineBuffer);
    if (::getprotobyname_r(name, &result, buffer.data(), buffer.size(), &found) != 0 || !found) {
        Fail(WSANO_DATA);
        return nullptr;
    }
    protocol.name = found->p_name;
    protocol.entry = protoent{protocol.name.data(), protocol.noAliases, short(found->p_proto)};
    return &protocol.entry;
}

u_long if_nametoindex(const char* name) { return name ? ::if_nametoindex(name) : 0; }

}  // namespace winsock
