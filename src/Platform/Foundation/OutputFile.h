#pragma once
// Output files are created exclusively where their name is chosen, so that two recordings or
// screenshots started in the same second, in one process or in two, never share a file: the
// second gets " (2)", " (3)" ... A reserved name is an empty file until its content is moved
// over it in one rename. A recording in progress is written into a hidden partial file beside
// its final name (".<name>.part"), which names the final file it will become.
// Any thread; plain file-system calls only.
#include <QString>
#include <optional>

namespace OutputFile {

// Creates `directory`/`stem`.`extension` (or "`stem` (n).`extension`" for the first n >= 2 that
// is free) with O_EXCL and returns its path; a name whose partial file exists counts as taken.
// None, with *error set, when the folder cannot take a new file.
std::optional<QString> reserve(const QString& directory, const QString& stem, const QString& extension,
                               QString* error = nullptr);

// Creates `path` itself with O_EXCL; true also when an empty file (a reservation) is there
// already. False, with *error set, for an existing non-empty file or a folder that refuses.
bool reserveExactly(const QString& path, QString* error = nullptr);

// The hidden partial file of a final path, and back (none for a name that is not one).
QString partialPathFor(const QString& finalPath);
std::optional<QString> finalPathForPartial(const QString& partialPath);
// The temporary file of the last pass that makes a final file.
QString finishingPathFor(const QString& finalPath);

// Moves `source` onto `finalPath` in one rename, which replaces an empty reservation there; a
// non-empty file at `finalPath` is never replaced (false, *error set).
bool moveIntoPlace(const QString& source, const QString& finalPath, QString* error = nullptr);

// Removes `path` when it is an empty file (a reservation that never got its content).
void removeIfEmpty(const QString& path);

// Whether an errno value means that the file system has no room (disk full or quota).
bool isNoSpaceError(int error);

} // namespace OutputFile
