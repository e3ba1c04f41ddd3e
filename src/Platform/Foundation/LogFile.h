#pragma once
// A log file that costs its callers almost nothing: append() only queues the line, and one
// writer thread of the file's own writes the queue out in batches (200 ms after the first
// line of a batch, or sooner when many lines wait; idle, it sleeps). The queue is bounded: when the disk falls behind, further lines are
// counted and dropped, and one line saying how many follows once it has caught up.
// The file (and its folder) is made when the first line is written, so a run that logs
// nothing leaves nothing behind. Rotation keeps earlier runs: with `rotate` that first write
// moves name to name.1, name.1 to name.2 and so on up to name.<kKeep>; a file that grows past
// kRotateBytes while written is rotated too. When the file cannot be made the lines are lost
// and one note says so on standard error.
// append() and flush() may be called from any thread; the owner destroys it (after which no
// line may be appended), which writes out what is queued.
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QFile;

class LogFile {
public:
    static constexpr int kKeep = 5;
    static constexpr int64_t kRotateBytes = 16 * 1024 * 1024;
    static constexpr size_t kQueueLimit = 20000;

    static std::unique_ptr<LogFile> open(const QString& path, bool rotate);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    QString path() const { return m_path; }
    void append(const QString& line);
    // Returns once every line appended before the call is written to the file.
    void flush();

    // Moves path -> path.1 -> ... -> path.<keep>, the oldest dropped.
    static void rotateFiles(const QString& path, int keep);

private:
    LogFile(const QString& path, bool rotate);
    void run();
    void writeBatch(std::deque<QByteArray>& batch, int64_t droppedBefore);
    bool openFile(); // writer thread


    const QString m_path;
    const bool m_rotate;
    bool m_openFailed = false; // writer thread
    std::unique_ptr<QFile> m_file; // writer thread only (after open)
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<QByteArray> m_queue;
    int64_t m_dropped = 0;
    uint64_t m_appended = 0;  // lines accepted or dropped, under m_mutex
    uint64_t m_done = 0;      // of those, written or accounted for
    bool m_flushWanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};
