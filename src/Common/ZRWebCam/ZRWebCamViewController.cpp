/*
 * Builds and runs the webcam picture with a title strip that appears while the pointer is over it.
 * view() creates everything on first use, taking the session, name and mirror flag from
 * ZRVideoDeviceController. User actions change that model, and its signals bring the change back
 * to the title and preview. The event filter handles layout and starts or stops a timer that
 * tracks the pointer, because crossing events alone are not enough. m_pointerInside records the
 * last known state, so the timer acts only on transitions.
 */
#include "Common/ZRWebCam/ZRWebCamViewController.h"

#include "Common/CoreUI/ZRBackgroundView.h"
#include "Common/ZRSettings.h"
#include "Common/ZRRecordService/ZRCaptureSession.h"
#include "Common/ZRVideoDeviceController.h"
#include "Common/ZRWebCam/ZRWebcamView.h"
#include "Platform/Capture/CaptureVideoPreviewLayer.h"
#include "Platform/Foundation/HostResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QCursor>

namespace {
constexpr double kCornerRadius = 5.0;
// Fits the 24 pixel buttons plus the strip's 2 pixel margins above and below.
constexpr int kTitleHeight = 28;

QToolButton* makeButton(QWidget* parent, const QString& image, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // A click must not move keyboard focus to the button.
    button->setFocusPolicy(Qt::NoFocus);
    // Set explicitly because a child would otherwise inherit the picture area's open-hand cursor.
    button->setCursor(Qt::ArrowCursor);
    button->setIcon(QIcon(QPixmap::fromImage(HostResources::imageNamed(image))));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 24);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}
} // namespace

// Only stores its arguments. The device controller must be valid by the time view() is first
// called, since loadView() uses it without a null test; closeWindow may be empty.
ZRWebCamViewController::ZRWebCamViewController(ZRVideoDeviceController* videoDeviceController,
                                               std::function<void()> closeWindow)
    : m_videoDeviceController(videoDeviceController)
    , m_closeWindow(std::move(closeWindow))
{
}

ZRWebCamViewController::~ZRWebCamViewController()
{
    // Leaves the session before either goes.
    if (m_previewLayer)
        m_previewLayer->setSession(nullptr);
    // Deletes the child widgets too. The view was handed a pointer to this controller, so it must
    // not outlive it.
    delete m_view.data();
}

// The first call builds the widgets and, through captureSession(), creates the capture service if
// there is none yet.
QWidget* ZRWebCamViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void ZRWebCamViewController::loadView()
{
    // 1. The picture area, rounded.
    m_previewView = new ZRWebcamView;
    m_previewView->setObjectName(QStringLiteral("previewView"));
    m_previewView->setViewController(this);
    m_previewView->setCursor(Qt::OpenHandCursor);
    m_view = m_previewView;
    // 2. The live picture, filling the area, cropped; the preview never mirrors by itself.
    m_previewLayer = new CaptureVideoPreviewLayer(m_videoDeviceController->captureSession(), m_previewView);
    m_previewLayer->setVideoGravity(CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill);
    m_previewLayer->setBackgroundColor(Qt::black);
    m_previewLayer->setCornerRadius(kCornerRadius);
    // Lets mouse events through to the picture view underneath, which would otherwise be covered
    // completely.
    m_previewLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (CaptureConnection* connection = m_previewLayer->connection())
        connection->setAutomaticallyAdjustsVideoMirroring(false);
    // Applies the starting value by hand, because videoMirroredChanged reports only later changes.
    updateMirroring();
    // 3. The title strip, hidden until the pointer comes.
    m_titleView = new ZRBackgroundView(m_previewView);
    m_titleView->setObjectName(QStringLiteral("titleView"));
    m_titleView->setBackgroundColor(QColor::fromRgbF(0.0, 0.0, 0.0, 0.8));
    m_titleView->hide();
    auto* strip = new QHBoxLayout(m_titleView);
    strip->setContentsMargins(4, 2, 4, 2);
    strip->setSpacing(2);
    m_closeButn = makeButton(m_titleView, QStringLiteral("icon_close"), QStringLiteral("closeButn"));
    m_titleField = new QLabel(m_titleView);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setAlignment(Qt::AlignCenter);
    m_titleField->setStyleSheet(QStringLiteral("color: white;"));
    m_titleField->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mirrorButn = makeButton(m_titleView, QStringLiteral("icon_mirror"), QStringLiteral("mirrorButn"));
    strip->addWidget(m_closeButn);
    // The stretch gives the title what the buttons leave. In a strip 320 wide, margins (8),
    // spacing (4) and buttons (48) take 60, so the title gets 260.
    strip->addWidget(m_titleField, 1);
    strip->addWidget(m_mirrorButn);
    // 4.-5.
    updateTitle();
    m_mirrorButn->setToolTip(HostResources::localizedString(QStringLiteral("IDS_CAMERA_FLIP")));
    connect(m_closeButn, &QToolButton::clicked, this, [this] { closeAction(); });
    connect(m_mirrorButn, &QToolButton::clicked, this, [this] { mirror(); });
    // 6.
    connect(m_videoDeviceController, &ZRVideoDeviceController::videoMirroredChanged, this, [this] { updateMirroring(); });
    connect(m_videoDeviceController, &ZRVideoDeviceController::deviceNameChanged, this, [this] { updateTitle(); });
    // Installed only now because a resize reaching the filter runs layoutView(), which needs the
    // preview layer and the strip to exist.
    m_previewView->installEventFilter(this);
    // Gives the children their first geometry; the filter reacts only to resizes from here on.
    layoutView();
    // The pointer is also followed from its position: a window that never activates does not
    // always get its crossing events (one mapped under a still pointer, or after another of
    // ours went away beneath it).
    m_pointerWatch = new QTimer(this);
    // In milliseconds, so the strip follows the pointer within roughly a tenth of a second. The
    // timer starts on the view's Show event, not here.
    m_pointerWatch->setInterval(80);
    connect(m_pointerWatch, &QTimer::timeout, this, [this] { watchPointer(); });
}

// Observes without consuming: the base implementation returns false, so the view still receives
// each event. Polling runs only between Show and Hide.
bool ZRWebCamViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_previewView && event->type() == QEvent::Resize)
        layoutView();
    if (watched == m_previewView && event->type() == QEvent::Show)
        m_pointerWatch->start();
    if (watched == m_previewView && event->type() == QEvent::Hide) {
        m_pointerWatch->stop();
        // With the timer stopped nothing else would notice the pointer leaving, and the strip
        // would still be showing when the view came back.
        if (m_pointerInside)
            mouseExited();
    }
    return QObject::eventFilter(watched, event);
}

void ZRWebCamViewController::layoutView()
{
    const QRect bounds = m_previewView->rect();
    m_previewLayer->setGeometry(bounds);
    m_titleView->setGeometry(0, 0, bounds.width(), kTitleHeight);
    // Both are siblings in the picture view and overlap at the top, so the strip has to be above
    // the layer.
    m_titleView->raise();
}

void ZRWebCamViewController::updateTitle()
{
    if (m_titleField)
        m_titleField->setText(m_videoDeviceController->deviceName());
}

void ZRWebCamViewController::updateMirroring()
{
    if (!m_previewLayer)
        return;
    // The preview may have no connection; the flag then stays in the model and nothing is applied.
    if (CaptureConnection* connection = m_previewLayer->connection())
        connection->setVideoMirrored(m_videoDeviceController->videoMirrored());
    // Repaints so the new orientation shows without waiting for another frame.
    m_previewLayer->update();
}

// The setter emits videoMirroredChanged, which runs updateMirroring() before the next line, so the
// preview is already updated when the settings receive the value.
void ZRWebCamViewController::mirror()
{
    const bool mirrored = !m_videoDeviceController->videoMirrored();
    m_videoDeviceController->setVideoMirrored(mirrored);
    ZRSettings::sharedSettings()->setWebcamVideoMirrored(mirrored);
}

// The queued call is bound to this object, so Qt drops it if the controller is destroyed first.
void ZRWebCamViewController::closeAction()
{
    // On the next pass: closing destroys this button while its click is still being handled.
    QMetaObject::invokeMethod(this, [this] {
        if (m_closeWindow)
            m_closeWindow();
    }, Qt::QueuedConnection);
}

void ZRWebCamViewController::watchPointer()
{
    // Compares positions instead of asking which widget is under the pointer, so hovering over the
    // strip's buttons still counts as inside. A hidden view counts as outside.
    const bool inside = m_previewView->isVisible() && m_previewView->rect().contains(m_previewView->mapFromGlobal(QCursor::pos()));
    if (inside && !m_pointerInside)
        mouseEntered();
    else if (!inside && m_pointerInside)
        mouseExited();
}

// Setting the flag keeps the next watchPointer() tick from reporting the same entry again.
void ZRWebCamViewController::mouseEntered()
{
    m_pointerInside = true;
    if (m_titleView)
        m_titleView->show();
}

void ZRWebCamViewController::mouseExited()
{
    m_pointerInside = false;
    if (m_titleView)
        m_titleView->hide();
}

// Brings the strip back if it is hidden while the pointer moves. It leaves m_pointerInside alone;
// watchPointer() settles that on its next tick.
void ZRWebCamViewController::mouseMoved()
{
    if (m_titleView && !m_titleView->isVisible())
        m_titleView->show();
}
