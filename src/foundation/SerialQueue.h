#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

/// One worker thread that runs queued blocks one after another, in the order queued.
/// async() returns at once; sync() blocks the caller until the block (and all earlier ones) ran.
/// Safe to call from any thread. The destructor runs what is still queued, then joins.
class SerialQueue
{
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> block);
    void sync(const std::function<void()> &block);

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopping = false;
    std::thread m_thread;
};
