#pragma once
// A value reachable only under its lock.
#include <mutex>
#include <utility>

template <class T, class Mutex = std::mutex>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    template <class F>
    auto with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable Mutex m_mutex;
    T m_value{};
};
