/*
 * Runs posted tasks on one thread from a mutex-guarded deque. async() appends a task and wakes
 * run(); sync() posts a wrapper that fulfils a promise and waits for it, and drain() is a sync()
 * with an empty task, which suffices because tasks run in order.
 */
#include "Platform/Foundation/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace {
thread_local SerialQueue* t_currentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string name)
    : m_name(std::move(name))
{
    m_thread = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task)
{
    // Waiting here on the queue's own thread would block the only thread able to run the task.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] { task(); done.set_value(); });
    done.get_future().wait();
}

void SerialQueue::drain()
{
    sync([] {});
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

SerialQueue* SerialQueue::current()
{
    return t_currentQueue;
}

void SerialQueue::run()
{
    // Linux refuses thread names longer than 15 characters.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    t_currentQueue = this;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping and drained
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Called without the lock, so a task may itself post to this queue.
        task();
    }
}
