#pragma once
// Receiver of a data output's samples, called on the serial queue named with it. Not owned.
#include <memory>

class CaptureOutput;
class CaptureConnection;
class SampleBuffer;

class CaptureDataOutputDelegate {
public:
    virtual ~CaptureDataOutputDelegate() = default;
    virtual void captureOutput(CaptureOutput* output, std::shared_ptr<const SampleBuffer> sampleBuffer,
                               CaptureConnection* connection)
    {
        (void)output, (void)sampleBuffer, (void)connection;
    }
};
