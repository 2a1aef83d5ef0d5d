// Bytes and chunks that went each way: plain counters the data path adds to where the bytes pass,
// read by the statistics panel once a second while it shows.
#include "app/TrafficCounters.h"

void TrafficCounters::beginSession(bool datagrams)
{
    sessionStart_ = total_;
    open_ = true;
    datagrams_ = datagrams;
    ++sessions_;
    sessionClock_.start();
}

void TrafficCounters::endSession()
{
    if (!open_)
        return;
    open_ = false;
    sessionEnd_ = total_;
    lastDuration_ = sessionClock_.elapsed();
}

TrafficCount TrafficCounters::session() const
{
    return (open_ ? total_ : sessionEnd_) - sessionStart_;
}

qint64 TrafficCounters::sessionMilliseconds() const
{
    return open_ ? sessionClock_.elapsed() : lastDuration_;
}
