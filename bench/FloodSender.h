// The benchmarks' sender: connects to 127.0.0.1 and writes a flood of text lines or random bytes as
// fast as it can.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeLoopbackPort();

// What a flood carries: 80-byte text lines (the harder case for row counting), or random bytes
// (nearly every byte malformed UTF-8 or a control byte).
enum class FloodContent { TextLines, RandomBytes };

class FloodSender {
public:
    // Starts sending `bytes` to 127.0.0.1:port in a thread of its own; it retries the connect
    // for a few seconds while the receiver starts up.
    FloodSender(std::uint16_t port, std::int64_t bytes,
                FloodContent content = FloodContent::TextLines);
    // The same, but once connected it waits for `start` before it sends: many senders connect
    // first, then flood at once.
    FloodSender(std::uint16_t port, std::int64_t bytes, std::shared_future<void> start);
    ~FloodSender();
    FloodSender(const FloodSender&) = delete;
    FloodSender& operator=(const FloodSender&) = delete;

    // Waits for the sender to finish; true when the whole flood went out.
    bool Finish();
    // When the connection was made: the start of the flood.
    std::chrono::steady_clock::time_point Connected() const { return connected_; }
    // Connected, and waiting for its start (or sending).
    bool Ready() const { return ready_; }

private:
    void Run(std::uint16_t port, std::int64_t bytes, FloodContent content,
             std::shared_future<void> start = {});

    std::chrono::steady_clock::time_point connected_;
    std::atomic<bool> ready_ = false;
    bool complete_ = false;
    std::thread thread_;
};

// A peer that sends one byte a segment (TCP_NODELAY, one send per byte) to 127.0.0.1:port for a
// while, in a thread of its own: the receiver takes as many entries as it has receives.
class SegmentSender {
public:
    SegmentSender(std::uint16_t port, std::chrono::milliseconds duration);
    ~SegmentSender();
    SegmentSender(const SegmentSender&) = delete;
    SegmentSender& operator=(const SegmentSender&) = delete;

    // Waits for the sender to finish; the bytes it sent.
    std::int64_t Finish();

private:
    std::int64_t sent_ = 0;
    std::thread thread_;
};
