// Measures the cost of the engine's log lines, which a recording writes once per appended
// sample (and on a few other occasions):
//  1. CPU time per line through zr::logToFile (the file the commands and the desktop
//     application use) from two threads, and through a file written and flushed line by line
//     under the log's lock (what the log did before) for comparison;
//  2. the line rate of a real recording: `zarkon record --fps 60` of the whole 1920x1080
//     display with the sound server's default microphone, counted in its log file;
//  3. the whole process's CPU while lines are logged at that rate for --seconds, as a share
//     of one core.
#include "Platform/Foundation/Log.h"
#include "common/BenchClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
using zrbench::nowSeconds;
using zrbench::processCpuSeconds;

qint64 lineCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 lines = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

// The two lines a recording writes for each appended sample, from two threads like the
// capture queue and the audio path; `perThread` lines each, as fast as they go.
double burst(int perThread)
{
    const double cpu0 = processCpuSeconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t, perThread] {
            for (int i = 0; i < perThread; ++i)
                zrLog("%s %s appended=%d", "encodeSampleBuffer", t == 0 ? "video" : "audio", 1);
        });
    }
    for (auto& thread : threads)
        thread.join();
    zr::flushLogFile();
    return (processCpuSeconds() - cpu0) / (2.0 * perThread);
}

// Lines at `rate` per second for `seconds`, spread evenly (or only the pacing, without
// `log`); the process's CPU share.
double paced(double rate, double seconds, bool log = true)
{
    const double cpu0 = processCpuSeconds();
    const double wall0 = nowSeconds();
    const auto interval = std::chrono::duration<double>(1.0 / rate);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    int i = 0;
    while (next < end) {
        if (log)
            zrLog("%s %s appended=%d", "encodeSampleBuffer", (i & 1) ? "audio" : "video", 1);
        ++i;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        std::this_thread::sleep_until(next);
    }
    zr::flushLogFile();
    const double wall = nowSeconds() - wall0;
    return (processCpuSeconds() - cpu0) / wall;
}

// The recording's log lines per second (and the file's frame rate as a sanity check).
double recordingLineRate(const QString& stateDir, double seconds)
{
    QProcess zarkon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", stateDir);
    zarkon.setProcessEnvironment(env);
    QTemporaryDir out;
    zarkon.start(QStringLiteral(ZARKON_BINARY_DIR "/bin/zarkon"),
                 {"record", "--fps", "60", "--seconds", QString::number(seconds), "--output", out.path()});
    if (!zarkon.waitForFinished(int(seconds * 1000) + 60000) || zarkon.exitCode() != 0) {
        std::fprintf(stderr, "zarkon record failed: %s\n", zarkon.readAllStandardError().constData());
        return 0;
    }
    std::printf("recording: %s", zarkon.readAllStandardOutput().constData());
    const QString err = QString::fromUtf8(zarkon.readAllStandardError()).trimmed();
    if (!err.isEmpty())
        std::printf("recording said: %s\n", qPrintable(err));
    const QString log = stateDir + "/io.zarkon.Zarkon/zarkon.log";
    const qint64 lines = lineCount(log);
    QFile file(log);
    qint64 video = 0, audio = 0;
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            video += line.contains("video appended=");
            audio += line.contains("audio appended=");
        }
    }
    std::printf("recording log: %lld lines in %.0f s (%lld video appends, %lld audio appends)\n", static_cast<long long>(lines),
                seconds, static_cast<long long>(video), static_cast<long long>(audio));
    return lines / seconds;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 20;
    bool recording = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == "--skip-recording")
            recording = false;
    }
    QTemporaryDir scratch;
    const QString logPath = scratch.path() + "/bench.log";

    // 1. Per line.
    zr::logToFile(logPath, false, false);
    burst(2000); // warm-up: the file made, the pages touched
    const double perLine = burst(100000);
    zr::closeLogFile();
    std::printf("log file, burst:     %.2f us CPU per line (%lld lines written)\n", perLine * 1e6,
                static_cast<long long>(lineCount(logPath)));

    QFile direct(scratch.path() + "/direct.log");
    direct.open(QIODevice::WriteOnly | QIODevice::Truncate);
    zr::setLogSink([&direct](const QString& line) {
        direct.write(line.toUtf8());
        direct.write("\n");
        direct.flush();
    });
    burst(2000);
    const double perLineDirect = burst(100000);
    zr::setLogSink({});
    std::printf("line by line, burst: %.2f us CPU per line (for comparison)\n", perLineDirect * 1e6);

    // 2. A real recording's rate.
    double rate = 0;
    if (recording)
        rate = recordingLineRate(scratch.path() + "/state", 10);
    if (rate <= 0) {
        rate = 60 + 50 + 5; // 1080p60 frames, ~47 sound buffers a second, a few other lines
        std::printf("line rate assumed: %.0f lines/s\n", rate);
    } else {
        std::printf("line rate measured: %.1f lines/s\n", rate);
    }

    // 3. At that rate, against the pacing loop alone.
    const double pacing = paced(rate, seconds, false);
    zr::logToFile(logPath, true, false);
    const double share = paced(rate, seconds);
    zr::closeLogFile();
    std::printf("paced at %.0f lines/s for %.0f s: %.3f %% of one core with the log, %.3f %% for the pacing alone: "
                "the log costs %.3f %%\n",
                rate, seconds, share * 100, pacing * 100, (share - pacing) * 100);
    std::printf("estimate from the burst cost: %.4f %% of one core\n", perLine * rate * 100);
    return 0;
}
