#pragma once
// Helpers shared by the test programs.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace TestSupport {
// Runs the main event loop until `done` or the timeout; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// A fresh empty directory under the test's temporary root, kept until the process ends.
QString makeTempDir(const QString& label);
// Runs a program, returns its standard output; exitCode receives its exit status (-1 when it could not start).
QString runProgram(const QString& program, const QStringList& arguments, int* exitCode = nullptr, int timeoutMs = 60000);
// What a program run to its end said: its exit code (-1 when it could not start, crashed or
// was killed at the time limit) and its standard output and error as they came.
struct ProgramRun {
    int exitCode = -1;
    QString out, err;
};
// Runs a program in `environment` (from `workingDir` when given) and waits for it, at most
// `timeoutMs`; the main event loop does not run meanwhile.
ProgramRun runToEnd(const QString& program, const QStringList& arguments, int timeoutMs,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    const QString& workingDir = {});
// Captures log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& fragment) const;
};
} // namespace TestSupport
