#pragma once
// The framework's entry points for its host: the two plain functions, the
// version symbols, and the launcher. Main thread only.
#include <QObject>

extern "C" {
typedef void (*ZRTerminateCallback)(long code, void* context);
__attribute__((visibility("default"))) int launch(ZRTerminateCallback callback, void* context);
__attribute__((visibility("default"))) int finish(void);
__attribute__((visibility("default"))) extern const unsigned char ZarkonVersionString[];
__attribute__((visibility("default"))) extern const double ZarkonVersionNumber;
}
