/*
 * Finds leftover partial recordings in a list of directories, locks each one, turns it into a
 * playable file under its final name and records the result as an Outcome. recover() does the file
 * work without touching the database; enter() then adds the recovered files and may extend their
 * lines, so lines must be read after it, as run() does. The lock on a partial file is held until
 * its outcome is settled, which keeps a second recovery from working on the same file.
 */
#include "Common/ZRRecordingRecovery.h"

#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Media/MediaFileFinisher.h"
#include "Platform/Media/MediaFileProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock a writing recorder holds on its partial file; taken here for the time of the finish.
class PartialLock {
public:
    // O_CLOEXEC keeps a child process from inheriting the descriptor and with it the lock.
    explicit PartialLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        // LOCK_NB makes a file that is in use fail at once instead of stalling the whole scan. A
        // failed open also ends as not held.
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~PartialLock()
    {
        // Closing the descriptor also releases the flock, so no explicit unlock is needed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice and drop the lock while the other object still
    // counts as holding it.
    PartialLock(const PartialLock&) = delete;
    PartialLock& operator=(const PartialLock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

bool isNonEmptyFile(const QString& path)
{
    // An existing name that is not a regular file, such as a directory, counts as taken whatever
    // its size. Only a missing name or an empty regular file leaves the name free.
    const QFileInfo info(path);
    return info.exists() && !(info.isFile() && info.size() == 0);
}

ZRRecordingRecovery::Outcome recoverOne(const QString& partial)
{
    ZRRecordingRecovery::Outcome outcome;
    outcome.partialPath = partial;
    const auto wanted = OutputFile::finalPathForPartial(partial);
    // The line stays empty here, so recover() drops this outcome and the file is neither changed
    // nor reported.
    if (!wanted)
        return outcome;
    QString target = *wanted;
    const QFileInfo info(target);
    const QString extension = info.suffix();
    if (isNonEmptyFile(target)) {
        // The name holds another file: never replaced, the recording takes the next free name.
        const QString stem = info.completeBaseName();
        QString error;
        const auto other = OutputFile::reserve(info.absolutePath(), stem, extension, &error);
        if (!other) {
            outcome.line = QStringLiteral("could not recover %1: %2").arg(partial, error);
            return outcome;
        }
        target = *other;
    }
    const MediaFileFinisher::Result result = MediaFileFinisher::finish(partial, target, extension == QLatin1String("m4a"));
    // Finishing without an error is not enough: the result must also probe as media before it
    // counts as recovered.
    const auto summary = result.ok ? MediaFileProbe::probe(target) : std::nullopt;
    if (!result.ok || !summary) {
        // The partial is deleted only when finishing failed and it holds no complete data. In the
        // other failures this function does not delete it.
        if (MediaFileFinisher::completeLength(partial) <= 0 && !result.ok) {
            // Killed before its first fragment was complete: nothing of it plays.
            ::unlink(QFile::encodeName(partial).constData());
            OutputFile::removeIfEmpty(target);
            outcome.line = QStringLiteral("removed %1: the recording ended before any of it could be kept").arg(partial);
        } else {
            OutputFile::removeIfEmpty(target);
            outcome.line = QStringLiteral("could not recover %1: %2").arg(partial, result.ok ? QStringLiteral("the result does not play") : result.error);
        }
        return outcome;
    }
    outcome.recovered = true;
    outcome.finalPath = target;
    outcome.durationSeconds = summary->durationSeconds;
    outcome.line = QStringLiteral("recovered %1 (%2) from an unfinished recording").arg(target, MediaFileProbe::clockText(summary->durationSeconds));
    return outcome;
}

} // namespace

QStringList ZRRecordingRecovery::directories(const QStringList& extra)
{
    QStringList result;
    auto add = [&result](const QString& directory) {
        if (directory.isEmpty())
            return;
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        // The canonical path is empty for a directory that does not exist. Resolving links first
        // lets two spellings of one directory compare equal, so it is scanned once.
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir() && !result.contains(canonical))
            result << canonical;
    };
    for (const ZRSQLRow& row : ZRMediaDatabase::sharedDB()->queryExportPaths())
        add(row.value(ZRMediaDatabase::ExportColumnPath).toString());
    for (const QString& directory : extra)
        add(directory);
    return result;
}

std::vector<ZRRecordingRecovery::Outcome> ZRRecordingRecovery::recover(const QStringList& directories)
{
    std::vector<Outcome> outcomes;
    for (const QString& directory : directories) {
        const QDir dir(directory);
        // The names start with a dot, so without QDir::Hidden the listing would leave them out.
        const QStringList names = dir.entryList({QStringLiteral(".*.mp4.part"), QStringLiteral(".*.m4a.part")},
                                                QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            const QString partial = dir.filePath(name);
            // Declared inside the loop body, so each lock lasts through recoverOne() and is
            // released before the next file.
            PartialLock lock(partial);
            if (!lock.held())
                continue;  // a recorder is writing it now
            // Another recovery may have finished it between the listing and the lock.
            if (!QFileInfo::exists(partial))
                continue;
            Outcome outcome = recoverOne(partial);
            if (!outcome.line.isEmpty()) {
                zrLog("%s %s", "recover", outcome.line.toUtf8().constData());
                outcomes.push_back(std::move(outcome));
            }
        }
    }
    return outcomes;
}

void ZRRecordingRecovery::enter(std::vector<Outcome>& outcomes)
{
    ZRMediaDatabase* db = ZRMediaDatabase::sharedDB();
    for (Outcome& outcome : outcomes) {
        if (!outcome.recovered)
            continue;
        const qint64 type = QFileInfo(outcome.finalPath).suffix() == QLatin1String("m4a") ? ZRMediaDatabase::MediaTypeAudio
                                                                                          : ZRMediaDatabase::MediaTypeVideo;
        // A refusal without an error text leaves the line as it was. The outcome stays recovered
        // in either case, since the file itself is on disk.
        if (!db->addMedia(outcome.finalPath, type) && !db->lastAddError().isEmpty())
            outcome.line += QStringLiteral(", but not added to the library: %1").arg(db->lastAddError());
    }
}

QStringList ZRRecordingRecovery::run(const QStringList& extra)
{
    std::vector<Outcome> outcomes = recover(directories(extra));
    enter(outcomes);
    QStringList lines;
    for (const Outcome& outcome : outcomes)
        lines << outcome.line;
    return lines;
}
