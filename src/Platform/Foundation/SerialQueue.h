#pragma once
// A named worker thread that runs its tasks one at a time, in the order given.
// Any thread may post; the owner destroys it, which runs what is queued and joins.
// The queue is unbounded on purpose: producers (capture inputs) bound themselves.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the queue and waits for it; runs inline when called on the queue.
    void sync(const std::function<void()>& task);
    // Waits until every task posted before this call has run.
    void drain();
    bool isCurrent() const;
    const std::string& name() const { return m_name; }
    // The queue whose task is running on the calling thread, or null.
    static SerialQueue* current();

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};
