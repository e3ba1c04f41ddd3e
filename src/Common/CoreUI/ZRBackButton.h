#pragma once
// An underlined 10-point text link: light grey, light blue under the pointer. Giving it a
// title makes it exactly as wide as the title plus 10 points. Main thread only.
#include "Common/CoreUI/ZRPushButton.h"

#include <QColor>
#include <QFont>

class ZRBackButton : public ZRPushButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)

public:
    explicit ZRBackButton(QWidget* parent = nullptr);

    // Sets both styled titles, shows the normal one, and resizes to the title's width + 10.
    void setTitle(const QString& title);
    QString title() const { return m_title; }

    // The two looks of the title.
    static QFont titleFont();
    static QColor normalTitleColor() { return QColor::fromRgbF(0.85f, 0.85f, 0.85f, 1.0f); }
    static QColor hoverTitleColor() { return QColor::fromRgbF(0.306f, 0.729f, 0.922f, 1.0f); }
    // The width of `title` in titleFont(), in points.
    static qreal titleWidth(const QString& title);
    bool showsHoverTitle() const { return m_showHoverTitle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_title;
    bool m_showHoverTitle = false;
};
