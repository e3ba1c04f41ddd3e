#include "Zarkon.h"

extern "C" {
const unsigned char ZarkonVersionString[] = "@(#)PROGRAM:Zarkon  PROJECT:Quillmark-1\n";
const double ZarkonVersionNumber = 1.0;
}

namespace {
ZRTerminateCallback g_terminate_callback = nullptr;
void* g_context = nullptr;
}

int launch(ZRTerminateCallback callback, void* context)
{
    g_terminate_callback = callback;
    g_context = context;
    return 1;
}

int finish(void)
{
    return 0;
}
