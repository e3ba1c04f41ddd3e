#include "ZRAVRecordController.h"

ZRAVRecordController::ZRAVRecordController(QObject* parent) : QObject(parent) {}
ZRAVRecordController::~ZRAVRecordController() = default;

qint64 ZRAVRecordController::recordingState() const { return m_recordingState; }
std::shared_ptr<ScreenRecordPreset> ZRAVRecordController::screenRecordPreset() const { return m_screenRecordPreset; }
void ZRAVRecordController::setScreenRecordPreset(std::shared_ptr<ScreenRecordPreset> preset) { m_screenRecordPreset = std::move(preset); }
QRectF ZRAVRecordController::screenCaptureRect() const { return m_screenCaptureRect; }
void ZRAVRecordController::setScreenCaptureRect(const QRectF& rect) { m_screenCaptureRect = rect; }
double ZRAVRecordController::audioLevel() const { return 0.0; }
void ZRAVRecordController::configureAudioRecord(const QString&, double, int) {}
void ZRAVRecordController::configureScreenRecord(std::shared_ptr<ScreenRecordPreset>, double, qint64, bool, bool) {}
void ZRAVRecordController::configureWebcamRecord(const QString&, double, qint64) {}
void ZRAVRecordController::startRecording(qint64, const std::optional<QString>&) {}
void ZRAVRecordController::stopRecording(std::function<void(bool, const std::optional<QString>&)>) {}
void ZRAVRecordController::pauseRecording() {}
void ZRAVRecordController::resumeRecording() {}
void ZRAVRecordController::captureScreen(const std::optional<QString>&, std::function<void(const std::optional<QString>&)>) {}
void ZRAVRecordController::captureFullScreen(const std::optional<QString>&, std::function<void(const std::optional<QString>&)>) {}
