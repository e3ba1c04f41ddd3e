#pragma once
// A flat icon button: the image drawn into its bounds, light blue under the pointer, dark
// blue while pressed; the action fires on a release inside the button, never on the press.
// Also the one tint operation that recolours an icon keeping its shape.
// Main thread only. Images are QImages in their own device-pixel ratio; the button keeps copies.
#include "Common/CoreUI/ZRPushButton.h"

#include <QColor>
#include <QImage>
#include <QPointer>

class ZRHighlightButtonReleaseMonitor;

class ZRHighlightButton : public ZRPushButton {
    Q_OBJECT
    // Settable from a layout file as well as from code.
    Q_PROPERTY(QColor hoverTintColor READ hoverTintColor WRITE setHoverTintColor)
    Q_PROPERTY(QColor pushTintColor READ pushTintColor WRITE setPushTintColor)

public:
    explicit ZRHighlightButton(QWidget* parent = nullptr);
    ~ZRHighlightButton() override;

    // A copy of `image` whose every pixel keeps its coverage (alpha) and takes the colour of
    // `tintColor` (source-atop fill). An invalid colour gives an unchanged copy.
    static QImage imageTintedWithColor(const QImage& image, const QColor& tintColor);

    // Light blue (0.306, 0.729, 0.922) and dark blue (0.106, 0.429, 0.622), both opaque.
    static QColor standardHoverTintColor();
    static QColor standardPushTintColor();

    QImage image() const { return m_image; }
    // Stores the image and derives hoverImage from it; pushImage stays as it is.
    virtual void setImage(const QImage& image);

    bool mouseHovered() const { return m_mouseHovered; }
    void setMouseHovered(bool hovered);
    bool mouseDown() const { return m_mouseDown; }
    void setMouseDown(bool down);

    QImage hoverImage() const { return m_hoverImage; }
    void setHoverImage(const QImage& image);
    QImage pushImage() const { return m_pushImage; }
    void setPushImage(const QImage& image);

    // Setting a tint makes the matching tinted image again from the current image.
    QColor hoverTintColor() const { return m_hoverTintColor; }
    void setHoverTintColor(const QColor& color);
    QColor pushTintColor() const { return m_pushTintColor; }
    void setPushTintColor(const QColor& color);

    // True while a press waits for its release.
    bool hasLocalMonitor() const { return m_localMonitor != nullptr; }

    QSize sizeHint() const override;

protected:
    // The image this frame shows, creating the tinted one on first need.
    QImage imageForCurrentLook();
    // For subclasses that swap the image: the tinted images follow the new one when next drawn.
    void forgetTintedImages();

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class ZRHighlightButtonReleaseMonitor;
    // The release handler; returns true when it consumes the event (a release inside).
    bool handleRelease(const QPointF& globalPosition);
    void removeLocalMonitor();

    bool m_mouseHovered = false;
    bool m_mouseDown = false;
    QImage m_image;
    QImage m_hoverImage;
    QImage m_pushImage;
    QColor m_hoverTintColor;
    QColor m_pushTintColor;
    // The watch for the next left-button release, installed by a press.
    ZRHighlightButtonReleaseMonitor* m_localMonitor = nullptr;
};
