#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {
constexpr int kMaxHelpers = 3;

QThreadPool& helperPool()
{
    // Never destroyed: idle helpers end on their own after the pool's expiry time.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxHelpers);
        return p;
    }();
    return *pool;
}

class Helper : public QRunnable {
public:
    Helper(std::atomic<int>& next, int count, int worker, const std::function<void(int, int)>& work, QSemaphore& done)
        : m_next(next), m_count(count), m_worker(worker), m_work(work), m_done(done)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        for (int i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1))
            m_work(i, m_worker);
        m_done.release();
    }

private:
    std::atomic<int>& m_next;
    int m_count, m_worker;
    const std::function<void(int, int)>& m_work;
    QSemaphore& m_done;
};
} // namespace

int ZRParallelTiles::workers()
{
    static const int count = std::clamp(QThread::idealThreadCount() - 1, 1, kMaxHelpers + 1);
    return count;
}

void ZRParallelTiles::run(int count, const std::function<void(int index, int worker)>& work)
{
    const int helpers = std::min(workers() - 1, count / 4);
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i)
            work(i, 0);
        return;
    }
    std::atomic<int> next{0};
    QSemaphore done;
    std::vector<std::unique_ptr<Helper>> started;
    QThreadPool& pool = helperPool();
    for (int h = 1; h <= helpers; ++h) {
        started.push_back(std::make_unique<Helper>(next, count, h, work, done));
        pool.start(started.back().get());
    }
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
        work(i, 0);
    // Helpers still queued have nothing left to do: taken back instead of waited for.
    int running = 0;
    for (auto& helper : started)
        if (!pool.tryTake(helper.get()))
            ++running;
    done.acquire(running);
}
