// The benchmarks' sender: connects to 127.0.0.1 and writes a flood of text lines or random bytes as
// fast as it can.
#include "bench/FloodSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {
constexpr std::size_t ChunkSize = 256 * 1024;

int ConnectWithRetry(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<char> Chunk(FloodContent content)
{
    std::vector<char> chunk(ChunkSize, 'f');
    if (content == FloodContent::RandomBytes) {
        std::mt19937 random(1);
        std::generate(chunk.begin(), chunk.end(), [&] { return char(random()); });
        return chunk;
    }
    for (std::size_t end = 79; end < chunk.size(); end += 80)
        chunk[end] = '\n';
    return chunk;
}
}  // namespace

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

FloodSender::FloodSender(std::uint16_t port, std::int64_t bytes, FloodContent content)
    : thread_([=, this] { Run(port, bytes, content); })
{
}

FloodSender::FloodSender(std::uint16_t port, std::int64_t bytes, std::shared_future<void> start)
    : thread_([=, this] { Run(port, bytes, FloodContent::TextLines, start); })
{
}

FloodSender::~FloodSender()
{
    if (thread_.joinable())
        thread_.join();
}

bool FloodSender::Finish()
{
    thread_.join();
    return complete_;
}

void FloodSender::Run(std::uint16_t port, std::int64_t bytes, FloodContent content,
                      std::shared_future<void> start)
{
    const int fd = ConnectWithRetry(port);
    if (fd < 0)
        return;
    connected_ = std::chrono::steady_clock::now();
    ready_ = true;
    if (start.valid())
        start.wait();
    const std::vector<char> chunk = Chunk(content);
    std::int64_t left = bytes;
    while (left > 0) {
        const auto size = std::size_t(std::min<std::int64_t>(left, ChunkSize));
        const ssize_t n = ::send(fd, chunk.data(), size, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        left -= n;
    }
    complete_ = left == 0;
    ::close(fd);
}

SegmentSender::SegmentSender(std::uint16_t port, std::chrono::milliseconds duration)
    : thread_([=, this] {
          const int fd = ConnectWithRetry(port);
          if (fd < 0)
              return;
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          const auto end = std::chrono::steady_clock::now() + duration;
          const char byte = 's';
          while (std::chrono::steady_clock::now() < end && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1)
              ++sent_;
          ::close(fd);
      })
{
}

SegmentSender::~SegmentSender()
{
    if (thread_.joinable())
        thread_.join();
}

std::int64_t SegmentSender::Finish()
{
    thread_.join();
    return sent_;
}
