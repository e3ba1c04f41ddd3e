#pragma once
// The one-line status of a running recording, redrawn in place on a terminal:
// "recording 00:01:23  level -18 dB  size 12.4 MB  dropped 0  Ctrl-C to stop".
// Drawn only when the stream is a terminal (never into a pipe or a file). Main thread.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <optional>

class ProgressLine {
public:
    struct Status {
        int64_t elapsedSeconds = 0;
        bool paused = false;
        std::optional<double> levelDb;    // none without a microphone
        int64_t bytes = 0;                // written to the file so far
        std::optional<int64_t> dropped;   // none without a picture
    };

    explicit ProgressLine(FILE* stream = stderr);
    bool enabled() const { return m_enabled; }
    void show(const Status& status);
    // Replaces the line with a note ("finishing the file ..."); on a terminal only.
    void showNote(const QString& note);
    // Leaves the cursor at the start of an empty line.
    void clear();

    static QString format(const Status& status);
    // 0 B, 999 B, 1.0 kB, 12.4 MB, 3.21 GB (powers of 1000).
    static QString humanSize(int64_t bytes);
    // "00:01:23".
    static QString clock(int64_t seconds);

private:
    FILE* m_stream;
    bool m_enabled;
    bool m_drawn = false;
};
