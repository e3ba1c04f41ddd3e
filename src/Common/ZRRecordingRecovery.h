#pragma once
// Finishes the recordings that a killed or crashed recorder left unfinished: every partial file
// (OutputFile::partialPathFor) in the media database's output directories, and in any folder
// asked for, that no running recorder holds, becomes the final file it was to be (or the next
// free " (n)" name if that one is taken), up to its last complete fragment, and is entered in the
// media database. Each file found gives one line for people.
// recover() blocks on file work and may run on any thread; enter() and run() use the shared
// media database and run on the main thread.
#include <QString>
#include <QStringList>
#include <vector>

class ZRRecordingRecovery {
public:
    struct Outcome {
        QString partialPath;
        QString finalPath;       // empty when nothing could be kept
        bool recovered = false;
        double durationSeconds = 0;
        QString line;            // what happened, one line
    };

    // The output directories of the media database, then `extra`, each once.
    static QStringList directories(const QStringList& extra = {});
    // Finishes what it finds; skips partial files that a recorder is still writing.
    static std::vector<Outcome> recover(const QStringList& directories);
    // Enters each recovered file in the media database; a file that cannot be entered says so
    // in its line.
    static void enter(std::vector<Outcome>& outcomes);
    // directories(extra), recover and enter: the lines of every file found.
    static QStringList run(const QStringList& extra = {});
};
