/*
 * Builds the label for a tip and sizes its view to the text. view() creates the widgets once and
 * lays them out for the tip held at that moment; later calls return the same widget whatever
 * parent they pass.
 */
#include "Common/ZRTipsViewController.h"

#include <QFontMetricsF>
#include <cmath>

QWidget* ZRTipsViewController::view(QWidget* parent)
{
    if (!m_view) {
        loadView(parent);
        layout(m_tip);
    }
    return m_view;
}

void ZRTipsViewController::loadView(QWidget* parent)
{
    m_view = new QWidget(parent);
    m_view->setObjectName(QStringLiteral("ZRTipsViewController"));
    m_view->resize(120, kViewHeight);
    m_tipField = new QLabel(m_view);
    m_tipField->setObjectName(QStringLiteral("tipField"));
    QFont font = m_tipField->font();
    font.setPointSizeF(11);
    m_tipField->setFont(font);
    m_tipField->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_tipField->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

void ZRTipsViewController::layout(const QString& text)
{
    if (!m_view)
        loadView(nullptr);
    m_tipField->setText(text);
    const double textWidth = QFontMetricsF(m_tipField->font()).horizontalAdvance(text);
    // Rounded up so a fractional width cannot clip the text. Text 60.4 wide gives a view of 107
    // and a field of 84 starting at 23, leaving about 23 free on each side.
    const int width = static_cast<int>(std::ceil(textWidth + 10.0 + 36.0));
    m_view->setGeometry(m_view->x(), m_view->y(), width, m_view->height());
    m_tipField->setGeometry(kTextInset, 0, width - kTextInset, m_view->height());
}
