#pragma once
// An application icon with an optional red label badge across its bottom. There is no dock
// on this desktop: the drawn tile becomes the application's window icon (every top-level
// window shows it), redone whenever the icon or the label is set. Main thread only.
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

class ZRDockIconView : public QWidget {
    Q_OBJECT
public:
    explicit ZRDockIconView(const QRectF& frame = QRectF(0, 0, kTileSide, kTileSide), QWidget* parent = nullptr);

    QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon);
    QString label() const { return m_label; }
    void setLabel(const QString& label);

    // The tile as drawn now, kTileSide points square.
    QImage tileImage() const;
    // How many times the tile was handed to the window system (each setter once).
    int displayCount() const { return m_displayCount; }

    // The badge, in the tile's own bottom-left, y-up coordinates.
    static const QRectF kLabelBackgroundBounds;
    static const QRectF kLabelFontBounds;
    static constexpr int kTileSide = 128;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawTile(QPainter& painter) const;
    void displayTile();

    QImage m_icon;
    QString m_label;
    int m_displayCount = 0;
};
