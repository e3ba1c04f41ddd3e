#pragma once
// The main queue is the Qt GUI thread's event loop. Results cross to it only
// through these helpers. Callable from any thread once QCoreApplication exists.
#include <functional>

void dispatchMain(std::function<void()> task);
void dispatchMainAfter(int milliseconds, std::function<void()> task);
bool isMainThread();
// Runs the main event loop until `done` is true or the timeout passes; returns `done()`.
// For the CLI and tests; main thread only.
bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs);
