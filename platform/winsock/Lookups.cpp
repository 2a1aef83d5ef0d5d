// The look-ups: the local host's name, host names over getaddrinfo, services and protocols.
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SystemHeaders.h"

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
    addrinfo hints{};
    hints.ai_family = sys::afInet;
    hints.ai_socktype = ::SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (const int code = ::getaddrinfo(name, nullptr, &hints, &found)) {
        Fail(FromAddrInfoError(code, errno));
        return nullptr;
    }
    host.name = found->ai_canonname ? found->ai_canonname : name;
    host.addresses.clear();
    for (const addrinfo* a = found; a; a = a->ai_next)
        host.addresses.push_back(reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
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
    if (::getservbyname_r(name, proto, &result, buffer.data(), buffer.size(), &found) != 0 || !found) {
        Fail(WSANO_DATA);
        return nullptr;
    }
    service.name = found->s_name;
    service.protocol = found->s_proto;
    // Both sides keep the port in network byte order.
    service.entry = servent{service.name.data(), service.noAliases, short(found->s_port), service.protocol.data()};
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

}  // namespace winsock
