/*
 * Runs the floating control panel: clicks become calls on the record controller, and that
 * controller's property changes come back as button states, labels and meter values. The
 * constructor builds the widgets, wires the clicks and then starts observing, in that order,
 * because the observers write into the widgets. Recording and screenshots first pass through
 * checkOutputFolder(), which may hold them back until a folder is chosen. The library and
 * preferences windows are created on first use, while the size fields are a helper object made
 * during setup.
 */
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRPaintingViewController.h"

#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRDockIconView.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRRoundBackgroundView.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ScreenRecordPreset.h"
#include "Common/ZRFolderPathCompleter.h"
#include "Common/ZRCaptureSizeFields.h"
#include "Common/ZRCaptureSourceMenus.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Common/ZRTipsPopover.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/X11/Screen.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QVariantAnimation>
#include <cmath>

namespace {
QString localized(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// The panel's green.
const QColor kPanelGreen = QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f);
constexpr int kFrameAnimationMs = 120;

void setButtonOn(ZRPushButton* button, bool on) { button->setState(on ? ZRButtonStateOn : ZRButtonStateOff); }
bool isOn(const ZRPushButton* button) { return button->state() == ZRButtonStateOn; }

// Where the folder chooser starts: the desktop's videos folder.
QString videosDirectory()
{
    // The environment variable wins over Qt's answer, and each of the two must name an existing
    // directory to be used. The last fallback, Videos in the home folder, is returned without that
    // check.
    const QString fromEnvironment = qEnvironmentVariable("XDG_VIDEOS_DIR");
    if (!fromEnvironment.isEmpty() && QFileInfo(fromEnvironment).isDir())
        return fromEnvironment;
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!standard.isEmpty() && QFileInfo(standard).isDir())
        return standard;
    return QDir::home().filePath(QStringLiteral("Videos"));
}

QImage fadedImage(const QImage& image)
{
    // The copy has the same pixel size and the same device pixel ratio, so drawing at (0, 0)
    // covers it exactly: a 64-pixel icon at ratio 2 measures 32 units in both.
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage starts with undefined pixels, and the icon is blended over them at 35 percent,
    // so they must be cleared first.
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.35);
    painter.drawImage(QPointF(0, 0), image);
    return faded;
}

// Qt geometry <-> the bottom-left screen space, through X's root-window pixels.
QRectF screenRectOfWidget(const QWidget* widget)
{
    // mapToGlobal() and size() count in Qt's logical units, X in pixels. At ratio 1.5 a widget at
    // (100, 40) sized 200 by 30 becomes (150, 60) sized 300 by 45 before the conversion to screen
    // space.
    const qreal ratio = widget->devicePixelRatioF();
    const QRect logical(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect pixels(QPointF(logical.topLeft() * ratio).toPoint(), QSizeF(QSizeF(logical.size()) * ratio).toSize());
    return Screen::xRectToScreenRect(pixels);
}
} // namespace

ZRFloatingPanelController::ZRFloatingPanelController(ZRRecordController* recordController, QObject* parent)
    : QObject(parent)
    , m_recordController(recordController)
{
    // The window has no Qt parent, so the destructor has to delete it. build() must come before
    // the next two steps, which use the background and paint views it fills in.
    m_window = new ZRFloatPanel;
    m_ui.build(m_window);
    m_window->setDragArea(m_ui.backgroundView);
    m_paintingViewController = new ZRPaintingViewController(m_ui.paintView, recordController, this);
    windowDidLoad();
}

ZRFloatingPanelController::~ZRFloatingPanelController()
{
    // The observers are cut off first, so no change from the record controller can reach the
    // widgets while they are being taken down.
    for (const auto& connection : m_observations)
        disconnect(connection);
    if (m_openMenu)
        delete m_openMenu.data();
    // The chooser is created without a parent, so one that is still open would otherwise outlive
    // the panel.
    if (m_folderChooser)
        delete m_folderChooser.data();
    delete m_window;
}

// MARK: - Setup

void ZRFloatingPanelController::windowDidLoad()
{
    // 1. Colours, tooltips, titles, images.
    m_ui.backgroundView->setBackgroundColor(kPanelGreen);
    m_ui.backgroundView->setXRadius(ZRFloatingPanelLayout::kCornerRadius);
    m_ui.backgroundView->setYRadius(ZRFloatingPanelLayout::kCornerRadius);
    m_ui.screenButn->setToolTip(localized("IDS_SCREEN"));
    m_ui.micButn->setToolTip(localized("IDS_MIC"));
    m_ui.webCamButn->setToolTip(localized("IDS_WEBCAM"));
    m_ui.lockScaleButn->setToolTip(localized("IDS_SCALE_LOCKED"));
    m_ui.lockScaleButn->setOnImage(HostResources::imageNamed(QStringLiteral("icon_lock")));
    m_ui.lockScaleButn->setOffImage(HostResources::imageNamed(QStringLiteral("icon_unlock")));
    m_ui.captureButn->setToolTip(localized("IDS_SCREEN_CAPTURE"));
    m_ui.captureRecordingButn->setToolTip(localized("IDS_SCREEN_CAPTURE"));
    m_ui.mediaButn->setToolTip(localized("IDS_MEDIA_MANAGER"));
    m_ui.preferenceButn->setToolTip(localized("IDS_PREFERENCE"));
    m_ui.backButn->setText(localized("IDS_BACK_TO_CONVERTER"));
    m_ui.backButn->hide();
    for (ZRStateButton* pause : {m_ui.pauseRecordingButn, m_ui.pauseAudioRecordingButn}) {
        // On means the recording is running. The button therefore shows what a click will do:
        // pause while on, resume while off.
        pause->setOnImage(HostResources::imageNamed(QStringLiteral("icon_pause")));
        pause->setOffImage(HostResources::imageNamed(QStringLiteral("icon_resume")));
    }
    for (ZRHighlightButton* stop : {m_ui.stopButn, m_ui.stopAudioButn}) {
        stop->setHoverTintColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f));
        stop->setPushTintColor(QColor::fromRgbF(178 / 255.0f, 24 / 255.0f, 24 / 255.0f, 1.0f));
    }
    for (ZRStateButton* toggle : {m_ui.screenButn, m_ui.webCamButn}) {
        // The off image is made from the button's own icon, so it has to be read before the on and
        // off images are set.
        const QImage icon = toggle->image();
        toggle->setOnImage(icon);
        toggle->setOffImage(fadedImage(icon));
    }
    // 2. Initial toggles.
    setButtonOn(m_ui.webCamButn, false);
    // The microphone, screen and webcam states are starting values only; the recordingSource
    // observer registered below sets all three again from the controller's mask.
    setButtonOn(m_ui.micButn, true);
    setButtonOn(m_ui.screenButn, true);
    setButtonOn(m_ui.drawButn, false);
    setButtonOn(m_ui.lockScaleButn, ZRSettings::sharedSettings()->captureRegionScaleLocked());
    // 3.
    m_ui.titleField->setText(HostResources::localizedString(QStringLiteral("CFBundleDisplayName")));
    // 4.
    setupInput();
    // 5. The palette's place; the palette itself comes with the drawing tools.
    // 6.
    m_window->resize(ZRFloatingPanelLayout::kWidth, ZRFloatingPanelLayout::kHeight);
    m_showPaintPanel = false;
    // 7. The panel is dark and vibrant by its own colours here.
    connectActions();
    // The application's icon, drawn like a dock tile.
    m_dockIconView = new ZRDockIconView(QRectF(0, 0, ZRDockIconView::kTileSide, ZRDockIconView::kTileSide), m_window);
    m_dockIconView->hide();
    m_dockIconView->setIcon(HostResources::imageNamed(QStringLiteral("icon_record")));
    // 8. Observations; each runs once now.
    ZRRecordController* rc = m_recordController;
    // This observer decides which of the recording views is shown. The duration and level
    // observers registered after it write only into a view that is shown, so their first run
    // relies on this one having run.
    m_observations << observe(rc, &ZRRecordController::recordingState, &ZRRecordController::recordingStateChanged, this,
                              [this](qint64 state) { recordingStateDidChange(state); });
    m_observations << observe(rc, &ZRRecordController::recordingDuration,
                              &ZRRecordController::recordingDurationChanged, this,
                              [this](qint64 seconds) { recordingDurationDidChange(seconds); });
    m_observations << observe(rc, &ZRRecordController::audioLevel, &ZRRecordController::audioLevelChanged, this,
                              [this](double level) { audioLevelDidChange(level); });
    m_observations << observe(rc, &ZRRecordController::recordingSource, &ZRRecordController::recordingSourceChanged,
                              this, [this](qint64 source) { recordingSourceDidChange(source); });
    // A start or a recording that fails is told at the record button, with the reason.
    m_observations << connect(rc, &ZRRecordController::recordingFailed, this, [this](const QString& reason) {
        // The tip is posted to the main queue, and the panel may be gone when the block runs, so
        // it holds a QPointer and tests it.
        dispatchMain([self = QPointer<ZRFloatingPanelController>(this), reason] {
            if (self)
                self->popoverTips(self->m_ui.recordButn, reason.isEmpty() ? localized("IDS_RECORD_FAILED") : reason);
        });
    });
}

void ZRFloatingPanelController::setupInput()
{
    // The helper shows its tips through popoverTips(), so they follow the same rule as the panel's
    // own and are dropped while the panel is hidden.
    m_sizeFields = new ZRCaptureSizeFields(m_recordController, &m_ui, m_window,
                                           [this](QWidget* view, const QString& tip) { popoverTips(view, tip); }, this);
    m_sizeFields->setupInput();
    const QList<QWidget*> tabOrder = {m_ui.widthTextField, m_ui.heightTextField, m_ui.lockScaleButn, m_ui.captureButn,
                                      m_ui.recordButn, m_ui.mediaButn, m_ui.preferenceButn, m_ui.screenButn,
                                      m_ui.screenSettingButn, m_ui.micButn, m_ui.micSettingButn, m_ui.webCamButn,
                                      m_ui.webCamSettingButn};
    // setTabOrder() links one pair at a time, so the pairs have to be set in sequence for a single
    // chain: width to height, height to lock, lock to capture and so on. The loop starts at 1
    // because each step looks back one place.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
}

void ZRFloatingPanelController::connectActions()
{
    // The helper accepts only member functions without arguments, so the checked flag of clicked
    // is dropped. The handlers read the button's own state or ask the record controller instead.
    const auto on = [this](ZRPushButton* button, void (ZRFloatingPanelController::*action)()) {
        connect(button, &QAbstractButton::clicked, this, action);
    };
    on(m_ui.recordButn, &ZRFloatingPanelController::startRecord);
    on(m_ui.stopButn, &ZRFloatingPanelController::stopRecord);
    on(m_ui.stopAudioButn, &ZRFloatingPanelController::stopRecord);
    on(m_ui.pauseRecordingButn, &ZRFloatingPanelController::pauseOrResumeRecording);
    on(m_ui.pauseAudioRecordingButn, &ZRFloatingPanelController::pauseOrResumeRecording);
    on(m_ui.captureButn, &ZRFloatingPanelController::screenShot);
    on(m_ui.captureRecordingButn, &ZRFloatingPanelController::screenShot);
    on(m_ui.screenButn, &ZRFloatingPanelController::selectCaptureRegion);
    on(m_ui.micButn, &ZRFloatingPanelController::microphone);
    on(m_ui.webCamButn, &ZRFloatingPanelController::webCam);
    on(m_ui.drawButn, &ZRFloatingPanelController::draw);
    on(m_ui.mediaButn, &ZRFloatingPanelController::media);
    on(m_ui.preferenceButn, &ZRFloatingPanelController::preference);
    on(m_ui.screenSettingButn, &ZRFloatingPanelController::captureRegion);
    on(m_ui.micSettingButn, &ZRFloatingPanelController::audioSettings);
    on(m_ui.webCamSettingButn, &ZRFloatingPanelController::webcamSettings);
    on(m_ui.lockScaleButn, &ZRFloatingPanelController::lockScale);
}

// MARK: - Window

void ZRFloatingPanelController::showWindow()
{
    m_window->orderFront();
}

void ZRFloatingPanelController::close()
{
    // Releases the keyboard grab and clears the field's focus while the panel is still shown. The
    // Hide event calls endTakingKeys() as well, but by then it has nothing left to do.
    finishEditing();
    m_window->hide();
}

bool ZRFloatingPanelController::isVisible() const
{
    return m_window->isVisible();
}

void ZRFloatingPanelController::setLevel(int level)
{
    m_window->setLevel(level);
}

void ZRFloatingPanelController::orderFrontAgain()
{
    m_window->orderFrontAgain();
}

QRectF ZRFloatingPanelController::frame() const
{
    return screenRectOfWidget(m_window);
}

void ZRFloatingPanelController::setFrame(const QRectF& frame)
{
    // The reverse of screenRectOfWidget(): pixels are divided by the ratio and rounded to whole
    // units. A frame may therefore not read back exactly: at ratio 2 a width of 101 pixels becomes
    // 50.5, is rounded to 51 and reads back as 102.
    const qreal ratio = m_window->devicePixelRatioF();
    const QRect pixels = Screen::screenRectToXRect(frame);
    m_window->setGeometry(QRect(QPointF(QPointF(pixels.topLeft()) / ratio).toPoint(),
                                QSizeF(QSizeF(pixels.size()) / ratio).toSize()));
}

void ZRFloatingPanelController::finish()
{
    // The preferences window exists only after preference() has made it, so there may be nothing
    // to close.
    if (m_preferenceController)
        m_preferenceController->closePreferencePanel();
    close();
}

// MARK: - Observations

QString ZRFloatingPanelController::durationText(qint64 d)
{
    // For 3725 seconds: 3725 / 3600 is 1, the remaining 125 / 60 is 2, and 3725 % 60 is 5, giving
    // 01:02:05. Two digits is a minimum width, not a limit, so 360000 seconds gives 100:00:00.
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(d / 3600),
                             static_cast<long long>((d % 3600) / 60), static_cast<long long>(d % 60));
}

// Turns decibels into a linear amplitude on a scale where 0 dB is 10: -20 dB gives about 1 and -40
// dB about 0.1. Minus infinity gives 0, and levels above 0 dB go past 10 because nothing is
// clamped here.
double ZRFloatingPanelController::levelIndicatorValue(double decibels)
{
    // The factor is a single-precision constant, as the meter has always used it.
    return 10.0 * std::pow(10.0, static_cast<double>(0.05f) * decibels);
}

void ZRFloatingPanelController::recordingStateDidChange(qint64 state)
{
    switch (state) {
    case ZRRecordingStateStopped:
        m_ui.recordStoppedView->show();
        m_ui.videoRecordingView->hide();
        m_ui.audioRecordingView->hide();
        m_ui.recordingStateLabel->clear();
        m_ui.preferenceButn->show();
        m_ui.mediaButn->show();
        // Drawing ends with the recording. The palette and the controller's painting mode are
        // closed together, as in draw(), so that m_showPaintPanel keeps matching the controller.
        if (m_showPaintPanel) {
            setPaintPanelOpen(false, true);
            m_recordController->endPainting();
        }
        break;
    case ZRRecordingStateRecording: {
        // A field still being edited would keep the keyboard grabbed during the recording, so
        // editing ends before the views are swapped.
        finishEditing();
        m_ui.recordStoppedView->hide();
        // This is an equality, not a bit test: the audio view is for audio alone. Audio together
        // with the screen or webcam gives a different mask and shows the video view.
        const bool audioOnly = m_recordController->recordingSource() == ZRRecordingSourceAudio;
        m_ui.audioRecordingView->setVisible(audioOnly);
        m_ui.videoRecordingView->setVisible(!audioOnly);
        setButtonOn(m_ui.pauseRecordingButn, true);
        setButtonOn(m_ui.pauseAudioRecordingButn, true);
        m_ui.preferenceButn->hide();
        m_ui.mediaButn->hide();
        break;
    }
    case ZRRecordingStatePaused:
        // A pause from a hot key or the bus never passes through the button's action.
        setButtonOn(m_ui.pauseRecordingButn, false);
        setButtonOn(m_ui.pauseAudioRecordingButn, false);
        break;
    default:
        break;
    }
    // The time labels follow the state at once: no tick comes while paused.
    refreshTimeLabels();
}

void ZRFloatingPanelController::recordingDurationDidChange(qint64)
{
    // The value passed in is ignored. State and duration are both read afresh, so a duration
    // change that arrives while paused cannot replace the paused text.
    refreshTimeLabels();
}

void ZRFloatingPanelController::refreshTimeLabels()
{
    const qint64 state = m_recordController->recordingState();
    QString text;
    if (state == ZRRecordingStatePaused)
        text = localized("IDS_PAUSED");
    else if (state == ZRRecordingStateRecording)
        text = durationText(m_recordController->recordingDuration());
    // Both labels are cleared without asking which view is shown, because the state handler has
    // hidden both recording views by now and the tests below would skip them.
    if (state == ZRRecordingStateStopped) {
        m_ui.recordingStateLabel->clear();
        m_ui.recordingAudioStateLabel->clear();
        return;
    }
    // isVisibleTo() asks whether the view would show if the panel did. The label therefore stays
    // current while the panel itself is hidden, when isVisible() would be false.
    if (m_ui.videoRecordingView->isVisibleTo(m_window))
        m_ui.recordingStateLabel->setText(text);
    if (m_ui.audioRecordingView->isVisibleTo(m_window))
        m_ui.recordingAudioStateLabel->setText(text);
}

void ZRFloatingPanelController::audioLevelDidChange(double level)
{
    // Levels that arrive in any other state are dropped, so a late one cannot move the meters
    // after a stop.
    const qint64 state = m_recordController->recordingState();
    if (state != ZRRecordingStateRecording && state != ZRRecordingStatePaused)
        return;
    const double value = levelIndicatorValue(level);
    if (m_ui.videoRecordingView->isVisibleTo(m_window))
        m_ui.audioLevelIndicator->setDoubleValue(value);
    if (m_ui.audioRecordingView->isVisibleTo(m_window))
        m_ui.recordAudioLevelIndicator->setDoubleValue(value);
}

void ZRFloatingPanelController::recordingSourceDidChange(qint64 source)
{
    // The source is a bit mask, and each toggle follows its own bit. Only the display is changed
    // here; writing the source back from this handler would make it call itself.
    m_ui.audioLevelIndicator->setVisible(source & ZRRecordingSourceAudio);
    setButtonOn(m_ui.screenButn, source & ZRRecordingSourceScreen);
    setButtonOn(m_ui.micButn, source & ZRRecordingSourceAudio);
    setButtonOn(m_ui.webCamButn, source & ZRRecordingSourceWebcam);
    const bool canRecord = source > 0;
    // The unfaded image is saved on the first run, and later faded copies are made from it; fading
    // the button's current image would fade it twice. After that the image is replaced only when
    // the button's enabled state is about to change, which is why setEnabled() comes last.
    if (m_ui.recordButn->isEnabled() != canRecord || m_recordImage.isNull()) {
        if (m_recordImage.isNull())
            m_recordImage = m_ui.recordButn->image();
        // A record button that cannot record looks so.
        m_ui.recordButn->setImage(canRecord ? m_recordImage : fadedImage(m_recordImage));
    }
    m_ui.recordButn->setEnabled(canRecord);
}

// MARK: - Actions

void ZRFloatingPanelController::checkOutputFolder(std::function<void(bool folderWasChosen)> proceed)
{
    // Runs proceed(false) at once when the export folder exists, or opens the chooser and runs
    // proceed(true) after a valid choice. If the person cancels, proceed is not run and the action
    // is simply dropped. A folder that was set but has since been deleted counts as missing.
    const auto directory = m_recordController->exportDirectory();
    if (directory && QFileInfo(*directory).isDir()) {
        proceed(false);
        return;
    }
    // Only one chooser is open at a time. A second request raises it and its own action is
    // dropped: if a recording asked first and a screenshot second, choosing a folder starts the
    // recording alone.
    if (m_folderChooser) {
        m_folderChooser->raise();
        return;
    }
    // Not modal and not blocking: the choice continues the action later.
    auto* chooser = new QFileDialog(nullptr, localized("IDS_SELECT_OUTPUT_PATH"), videosDirectory());
    chooser->setObjectName(QStringLiteral("ZRSelectOutputPathDialog"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, localized("IDS_GENERAL_SELECT"));
    ZRFolderPathCompleter::install(chooser);
    m_folderChooser = chooser;
    // With this object as the context, the connection ends when the controller is destroyed, which
    // matters because both this lambda and the stored action use it.
    connect(chooser, &QFileDialog::fileSelected, this, [this, proceed](const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QString chosen = QDir(path).absolutePath();
        // The record controller, the settings and the media database all learn the folder before
        // proceed() runs, so the postponed action starts with it in place.
        m_recordController->setExportDirectory(chosen);
        ZRSettings::sharedSettings()->setExportDirectory(chosen);
        ZRMediaDatabase::sharedDB()->addExportPath(chosen);
        proceed(true);
    });
    // open() returns at once, unlike exec(), so the click handler ends while the dialog is still
    // up.
    chooser->open();
}

void ZRFloatingPanelController::startRecord()
{
    checkOutputFolder([this](bool folderWasChosen) {
        QPointer<ZRFloatingPanelController> self(this);
        // The result may come after the panel is gone, hence the QPointer. A message is passed
        // only when the folder was chosen just before; otherwise it is empty, and errorAlert()
        // writes nothing for an empty one.
        m_recordController->startRecord([self, folderWasChosen](bool success) {
            if (!success && self)
                self->errorAlert(folderWasChosen ? QStringLiteral("Failed to start recording.") : QString());
        });
    });
}

void ZRFloatingPanelController::stopRecord()
{
    // Both stop buttons, for video and for audio, end up here. The guarded pointer covers a panel
    // that is destroyed before the file is finished.
    QPointer<ZRFloatingPanelController> self(this);
    m_recordController->stopRecording([self](bool success, const std::optional<QString>&) {
        if (success || !self)
            return;
        self->errorAlert(QString());
        // The file could not be finished: the person hears it here, not from the log.
        self->popoverTips(self->m_ui.recordButn, localized("IDS_STOP_FAILED"));
    });
}

void ZRFloatingPanelController::errorAlert(const QString& message)
{
    // Reasons reach the person through recordingFailed; this keeps the line in the log.
    if (!message.isEmpty())
        zrLog("%s  %s", __func__, qPrintable(message));
}

void ZRFloatingPanelController::pauseOrResumeRecording()
{
    m_recordController->pauseOrResumeRecording();
    // The state is read back instead of being assumed to have flipped, so a request that changed
    // nothing leaves the buttons correct. In any state other than recording or paused they are not
    // touched.
    const qint64 state = m_recordController->recordingState();
    if (state == ZRRecordingStateRecording) {
        setButtonOn(m_ui.pauseRecordingButn, true);
        setButtonOn(m_ui.pauseAudioRecordingButn, true);
    } else if (state == ZRRecordingStatePaused) {
        setButtonOn(m_ui.pauseRecordingButn, false);
        setButtonOn(m_ui.pauseAudioRecordingButn, false);
    }
}

void ZRFloatingPanelController::screenShot()
{
    // The flag is ignored because a capture goes the same way whether the folder was there before
    // or has just been chosen.
    checkOutputFolder([this](bool) { m_recordController->captureScreen(nullptr); });
}

void ZRFloatingPanelController::selectCaptureRegion()
{
    // Turning the screen off clears its bit; turning it on only starts the region selection, and
    // the button is lit by the source observer once the mask has the bit. The cast to qint64 comes
    // before the complement so that every other bit of the 64-bit mask is kept.
    if (isOn(m_ui.screenButn))
        m_recordController->setRecordingSource(m_recordController->recordingSource() & ~qint64(ZRRecordingSourceScreen));
    else
        m_recordController->selectCaptureRegion();
}

void ZRFloatingPanelController::microphone()
{
    // The button is switched ahead of the controller, and the source observer then sets it again
    // from the mask. Only the audio bit is added or removed, so the screen and webcam choices
    // stay.
    const bool on = !isOn(m_ui.micButn);
    setButtonOn(m_ui.micButn, on);
    const qint64 source = m_recordController->recordingSource();
    m_recordController->setRecordingSource(on ? source | ZRRecordingSourceAudio : source & ~qint64(ZRRecordingSourceAudio));
}

void ZRFloatingPanelController::webCam()
{
    // Unlike microphone(), this does not write the source mask itself but asks the controller to
    // start or stop the camera. A change of the mask comes back through
    // recordingSourceDidChange().
    const bool on = !isOn(m_ui.webCamButn);
    setButtonOn(m_ui.webCamButn, on);
    if (on)
        m_recordController->startWebCam();
    else
        m_recordController->stopWebCam();
}

void ZRFloatingPanelController::draw()
{
    // Drawing needs the screen among the sources. Without it the click ends in a tip, and neither
    // the palette nor the painting mode changes.
    if (!(m_recordController->recordingSource() & ZRRecordingSourceScreen)) {
        popoverTips(m_ui.drawButn, localized("IDS_PAINT_INFO"));
        return;
    }
    if (!m_showPaintPanel) {
        setPaintPanelOpen(true, true);
        m_recordController->beginPainting();
    } else {
        setPaintPanelOpen(false, true);
        m_recordController->endPainting();
    }
}

void ZRFloatingPanelController::setPaintPanelOpen(bool open, bool animated)
{
    // The top edge stays and the bottom moves by the palette's height, unless that would
    // take the palette below the work area: then the panel rises just enough, and comes
    // back down when the palette closes.
    m_showPaintPanel = open;
    setButtonOn(m_ui.drawButn, open);
    QRect target = m_window->geometry();
    if (open) {
        target.setHeight(ZRFloatingPanelLayout::kHeightWithPalette);
        const QScreen* screen = m_window->screen();
        const int bottom = screen ? screen->availableGeometry().bottom() : target.bottom();
        // Both bottoms are QRect's last row inside, so they can be subtracted directly. If the
        // work area ends at 1079 and the opened panel would end at 1129, the rise is 50 and the
        // panel moves up by 50; with room to spare it is 0. Without a screen the bottom is the
        // panel's own, which also gives 0.
        m_paletteRise = std::max(0, target.bottom() - bottom);
        target.translate(0, -m_paletteRise);
    } else {
        target.setHeight(ZRFloatingPanelLayout::kHeight);
        // The stored rise is taken and zeroed in one step, so closing a second time does not push
        // the panel further down.
        target.translate(0, std::exchange(m_paletteRise, 0));
    }
    // A running animation has to stop before the geometry is set, or its next step would overwrite
    // the new place.
    if (m_frameAnimation)
        m_frameAnimation->stop();
    if (!animated || !m_window->isVisible()) {
        m_window->setGeometry(target);
        return;
    }
    if (!m_frameAnimation) {
        // The animation is made once and reused, with its start and end set afresh for each run.
        // This object is its parent and deletes it.
        m_frameAnimation = new QVariantAnimation(this);
        m_frameAnimation->setDuration(kFrameAnimationMs);
        connect(m_frameAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { m_window->setGeometry(value.toRect()); });
    }
    m_frameAnimation->setStartValue(m_window->geometry());
    m_frameAnimation->setEndValue(target);
    m_frameAnimation->start();
}

void ZRFloatingPanelController::media()
{
    // The library is made on the first click and kept for later ones. If the factory returns null
    // the member stays empty, so the next click asks again.
    if (!m_mediaViewController)
        m_mediaViewController = ZRWindowFactory::shared().makeMediaLibrary(m_recordController);
    if (!m_mediaViewController) {
        popoverTips(m_ui.mediaButn, localized("IDS_WINDOW_NOT_AVAILABLE"));
        return;
    }
    m_mediaViewController->showRelativeTo(screenRectOfWidget(m_ui.mediaButn));
}

void ZRFloatingPanelController::preference()
{
    if (!m_preferenceController)
        m_preferenceController = ZRWindowFactory::shared().makePreferenceWindow(m_recordController);
    if (!m_preferenceController) {
        popoverTips(m_ui.preferenceButn, localized("IDS_WINDOW_NOT_AVAILABLE"));
        return;
    }
    m_preferenceController->showPreferencePanel();
}

void ZRFloatingPanelController::popoverTips(QWidget* view, const QString& tip)
{
    // A tip for a hidden panel is dropped, not kept for later, since there is no visible button to
    // attach it to.
    if (!view || !m_window->isVisible())
        return;
    ZRTipsPopover::show(view, tip);
}

// MARK: - Menus

void ZRFloatingPanelController::popUpMenu(std::unique_ptr<QMenu> menu, QWidget* button)
{
    // Closing the earlier menu also deletes it, through the attribute set below, so the panel
    // tracks at most one menu.
    if (m_openMenu)
        m_openMenu->close();
    // popup() returns while the menu is still on screen. Left in the unique_ptr, the menu would be
    // destroyed at the end of this method, so ownership passes to the menu, which deletes itself
    // on closing.
    QMenu* open = menu.release();
    open->setAttribute(Qt::WA_DeleteOnClose);
    m_openMenu = open;
    // At the button's corner, below it.
    open->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void ZRFloatingPanelController::captureRegion()
{
    // The menu is built anew for each click, here and in the next two methods, so it is not reused
    // with entries from an earlier opening.
    popUpMenu(ZRCaptureSourceMenus::screenMenu(this), m_ui.screenSettingButn);
}

void ZRFloatingPanelController::audioSettings()
{
    popUpMenu(ZRCaptureSourceMenus::audioMenu(this), m_ui.micSettingButn);
}

void ZRFloatingPanelController::webcamSettings()
{
    popUpMenu(ZRCaptureSourceMenus::webcamMenu(this), m_ui.webCamSettingButn);
}

void ZRFloatingPanelController::screenRegion(const std::shared_ptr<ScreenRecordPreset>& preset)
{
    // A null preset asks for a region to be selected by hand and leaves the current preset and
    // source untouched here.
    if (!preset) {
        m_recordController->selectCaptureRegion();
        return;
    }
    // A display unplugged while its menu was open cannot take the preset.
    if (!Screen::screen(preset->displayId())) {
        popoverTips(m_ui.screenSettingButn, localized("IDS_DISPLAY_GONE"));
        return;
    }
    // The preset is set before the screen bit, so whatever reacts to the new source already finds
    // the new preset.
    m_recordController->setScreenRecordPreset(preset);
    m_recordController->setRecordingSource(m_recordController->recordingSource() | ZRRecordingSourceScreen);
}

void ZRFloatingPanelController::audioVolume(double volume)
{
    m_recordController->setAudioVolume(volume);
    const qint64 source = m_recordController->recordingSource();
    // Zero takes audio out of the source and anything above zero puts it back. A negative volume
    // is still handed to the controller but changes neither the button nor the source.
    if (volume == 0) {
        setButtonOn(m_ui.micButn, false);
        m_recordController->setRecordingSource(source & ~qint64(ZRRecordingSourceAudio));
    } else if (volume > 0) {
        setButtonOn(m_ui.micButn, true);
        m_recordController->setRecordingSource(source | ZRRecordingSourceAudio);
    }
}

void ZRFloatingPanelController::selecteAudioDevice(const CaptureDevice& device)
{
    // The list was read when the menu opened; the device may have gone since.
    const auto present = CaptureDevice::deviceWithUniqueID(device.uniqueID());
    // The device must still be found under its ID and still be an audio device. Otherwise the
    // person gets a tip and the controller keeps the device it had.
    if (!present || present->mediaType() != CaptureMediaType::Audio) {
        popoverTips(m_ui.micSettingButn, localized("IDS_DEVICE_GONE").arg(device.localizedName()));
        return;
    }
    m_recordController->setAudioDeviceId(device.uniqueID());
}

void ZRFloatingPanelController::selectWebcamDevice(const CaptureDevice& device)
{
    zrLog("%s  %s", __func__, qPrintable(device.uniqueID()));
    const auto present = CaptureDevice::deviceWithUniqueID(device.uniqueID());
    // The same check as for microphones, but for video; on failure the earlier webcam stays
    // selected.
    if (!present || present->mediaType() != CaptureMediaType::Video) {
        popoverTips(m_ui.webCamSettingButn, localized("IDS_DEVICE_GONE").arg(device.localizedName()));
        return;
    }
    m_recordController->setWebcamDeviceId(device.uniqueID());
}

void ZRFloatingPanelController::webcamPosition(qint64 position)
{
    m_recordController->setWebcamPosition(position);
}

// MARK: - Size fields

void ZRFloatingPanelController::setCaptureSize(double width, double height)
{
    // The helper is created in setupInput(), which the constructor runs, so the forwarding methods
    // here need no null test.
    m_sizeFields->setCaptureSize(width, height);
}

bool ZRFloatingPanelController::updateCaptureSize(ZRNumericTextField* field)
{
    return m_sizeFields->updateCaptureSize(field);
}

void ZRFloatingPanelController::lockScale()
{
    m_sizeFields->lockScale();
}

void ZRFloatingPanelController::finishEditing()
{
    // Does nothing when no field is being edited, so callers need not ask first. Otherwise the
    // grab is released, the field loses its focus and the panel emits stoppedTakingKeys().
    m_window->endTakingKeys();
}
