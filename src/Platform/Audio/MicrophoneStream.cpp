#include "Platform/Audio/MicrophoneStream.h"

struct MicrophoneStream::State {};

MicrophoneStream::MicrophoneStream(QString sourceName, int sampleRate)
    : m_sourceName(std::move(sourceName)), m_sampleRate(sampleRate)
{
}

MicrophoneStream::~MicrophoneStream() { stop(); }

bool MicrophoneStream::start(BlockHandler, ErrorHandler, QString* error)
{
    if (error)
        *error = QStringLiteral("not yet available");
    return false;
}

void MicrophoneStream::stop() {}

int64_t MicrophoneStream::nextBlockStamp(int64_t measuredNs, int64_t expectedNs, int64_t previousNs)
{
    (void)expectedNs, (void)previousNs;
    return measuredNs;
}
