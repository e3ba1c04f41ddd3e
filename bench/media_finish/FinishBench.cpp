// zarkon-bench-media-finish: times the last pass of a stop on a fragmented recording.
//
//   zarkon-bench-media-finish PARTIAL FINAL [--keep]
// PARTIAL is a fragmented MP4 as the writer leaves it (make a long one from a recorded file with
//   ffmpeg -stream_loop 9 -i rec.mp4 -c copy -movflags frag_keyframe+empty_moov+delay_moov+default_base_moof P);
// it is copied first (the pass consumes it) unless --keep says it may be used up. FINAL must not exist.
// Prints the pass's wall and CPU time and the sizes; the copy leaves the input in the page cache,
// as a recording that was just written is.
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaFileProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ctime>

namespace {
double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s PARTIAL FINAL [--keep]\n", argv[0]);
        return 2;
    }
    QString partial = args[1];
    const QString final = args[2];
    if (!args.contains("--keep")) {
        const QString copy = QFileInfo(final).absolutePath() + "/." + QFileInfo(final).fileName() + ".part";
        QFile::remove(copy);
        if (!QFile::copy(partial, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(partial));
            return 1;
        }
        partial = copy;
    }
    const qint64 partialBytes = QFileInfo(partial).size();
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const MediaFileFinisher::Result result = MediaFileFinisher::finish(partial, final, false);
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    if (!result.ok) {
        std::fprintf(stderr, "finish failed: %s\n", qPrintable(result.error));
        return 1;
    }
    const auto summary = MediaFileProbe::probe(final);
    std::printf("recording %.1f s, fragmented %lld bytes, final %lld bytes\n", summary ? summary->durationSeconds : 0.0,
                (long long)partialBytes, (long long)QFileInfo(final).size());
    std::printf("final pass %.3f s wall, %.3f s CPU\n", wall, cpu);
    return 0;
}
