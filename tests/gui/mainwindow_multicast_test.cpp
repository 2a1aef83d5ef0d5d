// The main window on a multicast group, in a network namespace of the test's own (ctest sets it
// up): IPv4 groups on the loopback, which has a route for them there, and IPv6 ones on a veth
// pair, since Linux loops IPv6 multicast back to local members only from a device other than
// the loopback. A listener joins the group, a sender reaches the group's members with one hop and
// the loopback on, and a group that cannot be joined says so.
#include "tests/gui/Program.h"
#include "tests/gui/UdpWindow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

struct Group {
    const char* name;
    int family;
    QString host;           // the group as the host text
    QString address;        // the group without its zone
    const char* interface;  // where the test's members join it
};
const Group groups[] = {{"IPv4", AF_INET, "239.255.70.9", "239.255.70.9", "lo"},
                        {"IPv6", AF_INET6, "ff02::77%v0", "ff02::77", "v0"}};

// A member or a sender of the group on the loopback, over plain system sockets.
class GroupSocket {
public:
    explicit GroupSocket(const Group& group) : group_(group)
    {
        fd_ = ::socket(group.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        const unsigned interface = if_nametoindex(group.interface);
        if (group.family == AF_INET6) {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface, sizeof interface);
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
        } else {
            in_addr local{htonl(INADDR_LOOPBACK)};
            ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
            ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        }
    }
    ~GroupSocket() { ::close(fd_); }

    // Binds every address at a free port and joins the group on the loopback; the port.
    std::uint16_t Join()
    {
        sockaddr_storage any{};
        any.ss_family = sa_family_t(group_.family);
        socklen_t length = group_.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&any), length), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
        int joined;
        if (group_.family == AF_INET6) {
            ipv6_mreq request{};
            ::inet_pton(AF_INET6, group_.address.toLatin1().constData(), &request.ipv6mr_multiaddr);
            request.ipv6mr_interface = if_nametoindex(group_.interface);
            joined = ::setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request);
        } else {
            ip_mreq request{};
            ::inet_pton(AF_INET, group_.address.toLatin1().constData(), &request.imr_multiaddr);
            request.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            joined = ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        }
        EXPECT_EQ(joined, 0) << std::strerror(errno);
        return ntohs(reinterpret_cast<sockaddr_in&>(any).sin_port);
    }

    bool SendToGroup(std::uint16_t port, const QByteArray& data) const
    {
        sockaddr_storage to{};
        socklen_t length;
        if (group_.family == AF_INET6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(to);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            in6.sin6_scope_id = if_nametoindex(group_.interface);
            ::inet_pton(AF_INET6, group_.address.toLatin1().constData(), &in6.sin6_addr);
            length = sizeof in6;
        } else {
            auto& in = reinterpret_cast<sockaddr_in&>(to);
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            ::inet_pton(AF_INET, group_.address.toLatin1().constData(), &in.sin_addr);
            length = sizeof in;
        }
        return ::sendto(fd_, data.constData(), size_t(data.size()), 0,
                        reinterpret_cast<sockaddr*>(&to), length)
               == data.size();
    }

    // One datagram and the TTL (hop limit) it came with; nothing within the limit.
    std::optional<std::pair<QByteArray, int>> Receive(int limitMs = 5000) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, limitMs) <= 0)
            return std::nullopt;
        char data[2048];
        alignas(cmsghdr) char control[256];
        iovec part{data, sizeof data};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        message.msg_name = &last_;
        message.msg_namelen = sizeof last_;
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        lastLength_ = message.msg_namelen;
        if (n < 0)
            return std::nullopt;
        int ttl = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT))
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        return std::pair{QByteArray(data, int(n)), ttl};
    }

    // One datagram to the sender of the last one received.
    bool ReplyToLast(const QByteArray& data) const
    {
        return ::sendto(fd_, data.constData(), size_t(data.size()), 0,
                        reinterpret_cast<const sockaddr*>(&last_), lastLength_)
               == data.size();
    }

private:
    Group group_;
    int fd_ = -1;
    mutable sockaddr_storage last_{};
    mutable socklen_t lastLength_ = 0;
};

class Multicast : public UdpWindow, public testing::WithParamInterface<Group> {
protected:
    void SetUp() override
    {
        if (if_nametoindex(GetParam().interface) == 0)
            GTEST_SKIP()
                << "no "
                << GetParam().interface << " here: the system made no veth pair in the namespace";
    }
};

// Listening on a group joins it: what a member sends to the group is shown with its sender, and
// lines go back to that sender.
TEST_P(Multicast, ListenerOnAGroupJoinsItAndHearsIt)
{
    const std::uint16_t port = Listen(GetParam().host);
    ASSERT_EQ(program->mainWindow->sessionState(), SessionState::UdpListening)
        << program->Lines().join('\n').toStdString();
    GroupSocket sender(GetParam());
    const std::uint16_t senderPort = sender.Join();
    ASSERT_TRUE(sender.SendToGroup(port, "to the group"));
    ASSERT_TRUE(program->WaitFor([&] { return EntriesSince(0).contains("to the group"); }))
        << program->Lines().join('\n').toStdString();
    EXPECT_TRUE(program->Lines().last(2).first().startsWith("Datagrams from "));
    EXPECT_TRUE(
        program->Lines().last(2).first().endsWith(" at port " + QString::number(senderPort)));
    Type("back to you");
    const auto reply = sender.Receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->first, "back to you\r\n");
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

// Connect to a group: each line reaches the members, with a TTL (hop limit) of 1, and this host's
// own member hears it, so the loopback is on.
TEST_P(Multicast, SenderToAGroupReachesItsMembersWithOneHop)
{
    GroupSocket member(GetParam());
    const std::uint16_t port = member.Join();
    Connect(GetParam().host, port);
    Type("hello, group");
    const auto got = member.Receive();
    ASSERT_TRUE(got.has_value()) << program->Lines().join('\n').toStdString();
    EXPECT_EQ(got->first, "hello, group\r\n");
    EXPECT_EQ(got->second, 1);
    // The member answers from its own address: the socket is not connected to the group.
    const qsizetype before = View()->entryCount();
    ASSERT_TRUE(member.ReplyToLast("member here"));
    ASSERT_TRUE(program->WaitFor([&] { return EntriesSince(before).contains("member here"); }));
    EXPECT_TRUE(LinesSince(before).first().startsWith("Datagrams from "));
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Groups, Multicast, testing::ValuesIn(groups),
                         [](const auto& info) { return std::string(info.param.name); });

// A group on an interface that does not exist cannot be joined: the red line names the group, the
// box tells the error, and the window is idle again.
TEST_F(UdpWindow, GroupThatCannotBeJoinedIsToldAndTheListenEnds)
{
    Start();
    sessionSettings.hostAddress = "ff02::77%99";
    sessionSettings.portText = "0";
    control<QToolButton>(program->mainWindow, "listenButton")->click();
    EXPECT_TRUE(program->Lines().contains(
        "*** Error 10049: Cannot join the multicast group ff02::77%99: Can't assign requested "
        "address"))
        << program->Lines().join('\n').toStdString();
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_EQ(program->mainWindow->sessionState(), SessionState::Idle);
    EXPECT_EQ(Socket()->listenSocket(), -1);
}

}  // namespace
