#pragma once
// The Recording pane: countdown, cursor and clicks, frame rate, bit rate and sample rate.
// Reads the settings when built; each change goes at once to the settings or through the
// recording controller (which writes the settings' working copies), then to the store.
// A stored value outside its table selects no item. Main thread only; the controller is
// not owned and must outlive the pane.
#include "Common/Preference/ZRPreferencePane.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class ZRRecordController;

class ZRRecordingPreferenceViewController : public ZRPreferencePane {
    Q_OBJECT
public:
    explicit ZRRecordingPreferenceViewController(ZRRecordController* controller, QWidget* parent = nullptr);

    QString identifier() const override { return QStringLiteral("RECORADL_PANEL"); }
    QString toolbarItemLabel() const override;
    QImage toolbarItemImage() const override;

    // Actions.
    void showCountdown(QObject* sender);
    void captureMouseCursor(QObject* sender);
    void captureMouseClick(QObject* sender);
    void videoFrameRate(QObject* sender);
    void videoBitrate(QObject* sender);
    void audioSampleRate(QObject* sender);

    // The shortest decimal form: "30" for 30.0, "29.97" for 29.97.
    static QString numberText(double value);

    // Outlets.
    QPointer<QLabel> recordingDescField;
    QPointer<QCheckBox> countDownChck;
    QPointer<QLabel> mouseDescField;
    QPointer<QCheckBox> captureMouseChck, captureMouseClickChck;
    QPointer<QLabel> videoDescField, frameRateDescField, bitrateDescField;
    QPointer<QComboBox> frameRatePop, bitratePop;
    QPointer<QLabel> audioDescField, sampleRateDescField;
    QPointer<QComboBox> sampleRatePop;

private:
    void buildView();
    void loadValues();

    ZRRecordController* m_controller;
};
