#pragma once
// A microphone that delivers in real time, for recordings whose timing is checked: a
// PulseAudio pipe source fed a 440 Hz tone by ffmpeg at its own pace. The environment's
// "sine" source renders two seconds ahead in one burst every two seconds, which no real
// microphone does. Header only, shared by the recording test programs; main thread.
#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <memory>

class PacedMicrophone {
public:
    static constexpr const char* kSourceName = "zr_paced_mic";

    // Loads the source and starts its feeder; sourceName() is empty when that failed.
    PacedMicrophone()
    {
        const QString fifo = TestSupport::makeTempDir("mic") + QStringLiteral("/mic.fifo");
        int code = -1;
        const QString module = TestSupport::runProgram(
            QStringLiteral("pactl"),
            {"load-module", "module-pipe-source", QStringLiteral("source_name=%1").arg(kSourceName),
             QStringLiteral("file=%1").arg(fifo), "format=s16le", "rate=44100", "channels=2"},
            &code);
        if (code != 0)
            return;
        m_module = module.trimmed();
        m_feeder = std::make_unique<QProcess>();
        m_feeder->start(QStringLiteral("ffmpeg"), {"-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                                   "-ac", "2", "-f", "s16le", "-y", fifo});
        if (m_feeder->waitForStarted(5000))
            m_ready = true;
        // Let the first data reach the source.
        TestSupport::waitFor([] { return false; }, 300);
    }
    ~PacedMicrophone()
    {
        if (m_feeder) {
            m_feeder->kill();
            m_feeder->waitForFinished(3000);
        }
        if (!m_module.isEmpty())
            TestSupport::runProgram(QStringLiteral("pactl"), {"unload-module", m_module});
    }
    QString sourceName() const { return m_ready ? QString::fromLatin1(kSourceName) : QString(); }

private:
    QString m_module;
    std::unique_ptr<QProcess> m_feeder;
    bool m_ready = false;
};
