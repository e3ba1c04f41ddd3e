#pragma once
// The countdown's ring: one image turned about its centre, one full turn clockwise every
// 2 s, forever, driven by the toolkit's animation clock (one step per display frame).
// Main thread; owned by its parent widget. Angles in degrees.
#include <QImage>
#include <QWidget>

class QVariantAnimation;

class ZRCountdownRingView : public QWidget {
    Q_OBJECT
public:
    explicit ZRCountdownRingView(QWidget* parent = nullptr);
    ~ZRCountdownRingView() override;

    void setImage(const QImage& image);
    // Starts the endless turn (again from 0 when running).
    void startRotation();
    // Removes the animation; the ring stays where it is.
    void removeAllAnimations();
    bool isRotating() const;
    double rotation() const { return m_rotation; }
    // Frames painted since construction (for the benchmark of the animation).
    qint64 paintedFrames() const { return m_paintedFrames; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QVariantAnimation* m_animation = nullptr; // owned (child)
    double m_rotation = 0.0;
    qint64 m_paintedFrames = 0;
};
