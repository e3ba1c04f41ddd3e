#pragma once
// What part of a display is recorded and at which encoded size. Shared between the
// preset manager, the recording controller (which changes the custom preset's display
// and size) and the screen record service: hold it as std::shared_ptr. Main thread.
#include <QSizeF>
#include <QString>
#include <QtGlobal>

enum ScreenRecordPresetType : qint64 {
    ScreenRecordPresetTypeFullScreen = 0,   // the whole display, scaled to outputSize
    ScreenRecordPresetTypeFixRegion = 1,    // a fixed-size region (1080P, 720P, 480P)
    ScreenRecordPresetTypeCustomRegion = 2, // a region the user chose
};

class ScreenRecordPreset {
public:
    ScreenRecordPreset() = default;
    ScreenRecordPreset(quint32 displayId, QString name, ScreenRecordPresetType type, QString capturePreset,
                       QSizeF outputSize);

    quint32 displayId() const { return m_displayId; }
    void setDisplayId(quint32 displayId) { m_displayId = displayId; }
    // The label of the control panel's menu.
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    ScreenRecordPresetType type() const { return m_type; }
    void setType(ScreenRecordPresetType type) { m_type = type; }
    // One of the CaptureSessionPreset names (Platform/Capture/CaptureSessionPreset.h).
    QString capturePreset() const { return m_capturePreset; }
    void setCapturePreset(const QString& capturePreset) { m_capturePreset = capturePreset; }
    // Encoded frame size in pixels; the picture is fitted into it keeping its aspect.
    QSizeF outputSize() const { return m_outputSize; }
    void setOutputSize(const QSizeF& outputSize) { m_outputSize = outputSize; }

private:
    quint32 m_displayId = 0;
    QString m_name;
    ScreenRecordPresetType m_type = ScreenRecordPresetTypeFullScreen;
    QString m_capturePreset;
    QSizeF m_outputSize;
};
