#pragma once
// The floating control panel: the recorder's main window. It shows the source toggles, the
// capture size, screenshot and record while nothing is recorded, and time, level, pause,
// stop, screenshot and drawing while something is; everything goes to the recording
// controller, whose recordingState, recordingDuration, audioLevel and recordingSource it
// mirrors. Main thread only. Owns its window (and so every control); the recording
// controller owns this object. Geometry in the global bottom-left, y-up space, points.
#include "Common/ZRControllerWindows.h"
#include "Common/ZRFloatingPanelLayout.h"
#include "Platform/Capture/CaptureDevice.h"

#include <QFileDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QVariantAnimation;
class ScreenRecordPreset;
class ZRCaptureSizeFields;
class ZRDockIconView;
class ZRFloatPanel;
class ZRNumericTextField;
class ZRPaintingViewController;
class ZRRecordController;

class ZRFloatingPanelController : public QObject, public ZRFloatingPanelInterface {
    Q_OBJECT
public:
    explicit ZRFloatingPanelController(ZRRecordController* recordController, QObject* parent = nullptr);
    ~ZRFloatingPanelController() override;

    // ZRFloatingPanelInterface.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    void setLevel(int level) override;
    void orderFrontAgain() override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    void finish() override;
    // Both sides truncated into the fields; the screen toggle shows on.
    void setCaptureSize(double width, double height) override;

    ZRRecordController* recordController() const { return m_recordController; }
    ZRFloatPanel* window() const { return m_window; }
    const ZRFloatingPanelLayout& outlets() const { return m_ui; }
    bool isShowPaintPanel() const { return m_showPaintPanel; }
    ZRPaintingViewController* paintingViewController() const { return m_paintingViewController; }

    // What the labels and meters show.
    static QString durationText(qint64 seconds);          // "HH:MM:SS"
    static double levelIndicatorValue(double decibels);   // 10 x 10^(0.05 x level)

    // Actions of the controls.
    void startRecord();
    void stopRecord();
    void pauseOrResumeRecording();
    void screenShot();
    void selectCaptureRegion();
    void microphone();
    void webCam();
    void draw();
    void media();
    void preference();
    void captureRegion();   // opens screenMenu at screenSettingButn
    void audioSettings();   // opens audioMenu at micSettingButn
    void webcamSettings();  // opens webcamMenu at webCamSettingButn
    void lockScale();
    void errorAlert(const QString& message);

    // Items of the menus (the menus call these).
    void screenRegion(const std::shared_ptr<ScreenRecordPreset>& preset); // null: custom region
    void audioVolume(double volume);
    void selecteAudioDevice(const CaptureDevice& device);
    void selectWebcamDevice(const CaptureDevice& device);
    void webcamPosition(qint64 position);
    // The menu open now (null when none).
    QMenu* openMenu() const { return m_openMenu; }

    // The size fields (ZRCaptureSizeFields does the work).
    bool updateCaptureSize(ZRNumericTextField* field);

    // A tip bubble at `view`, pointing from its right side.
    void popoverTips(QWidget* view, const QString& tip);

    // The folder chooser open now (null when none).
    QFileDialog* folderChooser() const { return m_folderChooser; }

private:
    void windowDidLoad();
    void setupInput();
    void connectActions();
    void recordingStateDidChange(qint64 state);
    void recordingDurationDidChange(qint64 seconds);
    void audioLevelDidChange(double level);
    void recordingSourceDidChange(qint64 source);
    void refreshTimeLabels();
    void setPaintPanelOpen(bool open, bool animated);
    void checkOutputFolder(std::function<void(bool folderWasChosen)> proceed);
    void popUpMenu(std::unique_ptr<QMenu> menu, QWidget* button);
    void finishEditing();

    ZRRecordController* m_recordController;
    ZRFloatPanel* m_window = nullptr; // owned (deleted in the destructor)
    ZRFloatingPanelLayout m_ui;
    bool m_showPaintPanel = false;
    QImage m_recordImage; // the record button's own image (faded while it cannot record)
    int m_paletteRise = 0; // pixels the panel rose to keep the open palette on the work area
    QList<QMetaObject::Connection> m_observations;
    QPointer<QMenu> m_openMenu;
    QPointer<QFileDialog> m_folderChooser;
    QVariantAnimation* m_frameAnimation = nullptr;
    std::unique_ptr<ZRPreferenceWindowInterface> m_preferenceController;
    std::unique_ptr<ZRMediaLibraryInterface> m_mediaViewController;
    ZRDockIconView* m_dockIconView = nullptr;
    ZRCaptureSizeFields* m_sizeFields = nullptr; // child
    ZRPaintingViewController* m_paintingViewController = nullptr; // child: the palette in paintView
};
