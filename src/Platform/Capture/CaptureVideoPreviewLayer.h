#pragma once
// A live picture of a session's video input, as a widget: it adds a video data output of its
// own to the session, turns frames into images on its own queue ("zr.preview"), and paints the
// newest one on the main thread (older ones are skipped). Frames are converted straight to the
// size they are drawn at (never above the camera's own), so painting is a plain copy and a
// small window costs little; a camera decodes its pictures no larger than that, and none
// while the widget is hidden, its window is not on screen (minimised, unmapped, on another
// desktop: not exposed), or the last one is not yet shown. Main thread; the widget's parent
// owns it; the session must outlive it or be detached first with setSession(nullptr).
#include "Platform/Capture/CaptureConnection.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWindow>
#include <QWidget>
#include <memory>

class CaptureSession;
class CaptureVideoDataOutput;

class CaptureVideoPreviewLayer : public QWidget {
    Q_OBJECT
public:
    enum class VideoGravity {
        ResizeAspect,     // whole picture, bars where the aspects differ
        ResizeAspectFill, // fills the widget, cropped
        Resize,           // stretched
    };

    explicit CaptureVideoPreviewLayer(CaptureSession* session, QWidget* parent = nullptr);
    ~CaptureVideoPreviewLayer() override;

    CaptureSession* session() const { return m_session; }
    // Leaves the old session (removing the preview's output) and joins the new one (may be null).
    void setSession(CaptureSession* session);
    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity gravity);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& colour);
    // Rounded corners, in points (0 = square).
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The preview's video connection: its mirroring flag flips the picture.
    CaptureConnection* connection();
    // The newest picture shown (null before the first frame).
    QImage currentImage() const { return m_image; }
    // Drops the picture shown (the background shows until the next frame).
    void clearImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The top-level window's exposure, which the widget's own events do not tell.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Receiver;
    void showImage(const QImage& image);
    // Tells the converting queue the widget's size in device pixels and its gravity.
    void updateTargetSize();
    // Tells the converting queue whether anyone can see a picture now.
    void updateWanted();

    CaptureSession* m_session = nullptr;
    std::shared_ptr<CaptureVideoDataOutput> m_output;
    std::unique_ptr<Receiver> m_receiver;
    VideoGravity m_gravity = VideoGravity::ResizeAspect;
    QColor m_background = Qt::black;
    double m_cornerRadius = 0.0;
    QImage m_image;
    QPointer<QWindow> m_watchedWindow;  // the top-level window whose exposure is watched
    bool m_windowExposed = true;        // until the window says otherwise
    bool m_widgetHidden = false;        // hidden since shown (a widget never shown takes pictures)
};
