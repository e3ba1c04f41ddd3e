/*
 * Builds a dark window with a row of checkable tool buttons above a stack of panes and keeps the
 * two in step. One index ties everything together: a pane's place in m_panes is also its page in
 * the stack and its button id in the group. Clicks and outside callers both end in selectPane(),
 * which looks the pane up by identifier, turns the page and checks the button. The panes become
 * children of the stack, so deleting the window deletes them too.
 */
#include "Common/Preference/ZRPreferenceWindowController.h"

#include "Common/Preference/ZRPreferencePane.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The dark appearance, with the white titles the panes ask for.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x1f), text(Qt::white);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x40));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x4e, 0xba, 0xeb));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x66));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// Prefers the pane's own image. When that is null it takes a standard icon by position and
// recolours it: pane 0 gets the detailed view icon, pane 1 the play icon, and pane 2 would get the
// first one again through index % 2.
QIcon iconFor(const ZRPreferencePane* pane, int index)
{
    const QImage image = pane->toolbarItemImage();
    if (!image.isNull())
        return QIcon(QPixmap::fromImage(image));
    // Until the named images exist, the style's own.
    const QStyle::StandardPixmap fallback[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_MediaPlay};
    QPixmap pixmap = QApplication::style()->standardIcon(fallback[index % 2]).pixmap(28, 28);
    // White, to read on the dark toolbar.
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so the fill
    // turns the icon's shape white and leaves its transparent parts transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
    // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}
} // namespace

ZRPreferenceWindowController::ZRPreferenceWindowController(const QList<ZRPreferencePane*>& panes, const QString& title,
                                                           QObject* parent)
    : QObject(parent)
    , m_panes(panes)
{
    // The window has no parent, so no other object frees it; the destructor does.
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("preferenceWindow"));
    m_window->setWindowTitle(title);
    m_window->setPalette(darkPalette());
    m_window->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QWidget(m_window);
    toolbar->setObjectName(QStringLiteral("preferenceToolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(12, 6, 12, 6);
    toolbarLayout->addStretch();
    // The group is a child of this controller, not of the window, and holds no ownership of the
    // buttons, which belong to the toolbar. Being exclusive, it unchecks the old button when
    // another is checked.
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    m_stack = new QStackedWidget(m_window);
    for (int i = 0; i < panes.size(); ++i) {
        ZRPreferencePane* pane = panes[i];
        auto* button = new QToolButton(toolbar);
        button->setObjectName(pane->identifier());
        button->setText(pane->toolbarItemLabel());
        button->setIcon(iconFor(pane, i));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumWidth(72);
        // The id must equal the pane's index, because the click handler and selectPane() use it
        // for m_panes and the stack alike. Adding the buttons and pages in the same loop keeps
        // that true.
        m_buttons->addButton(button, i);
        toolbarLayout->addWidget(button);
        m_stack->addWidget(pane);
    }
    toolbarLayout->addStretch();
    layout->addWidget(toolbar);
    auto* line = new QFrame(m_window);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #444448;"));
    layout->addWidget(line);
    layout->addWidget(m_stack, 1);
    // idClicked reports clicks only, not setChecked(), so the setChecked() in selectPane() does
    // not come back here.
    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int index) {
        if (index >= 0 && index < m_panes.size())
            selectPane(m_panes[index]->identifier());
    });
    if (!panes.isEmpty())
        selectPane(panes.first()->identifier());
}

ZRPreferenceWindowController::~ZRPreferenceWindowController()
{
    // Takes the toolbar, the stack and the panes with it. The QPointer is null if the window has
    // already been destroyed, and deleting null does nothing.
    delete m_window.data();
}

void ZRPreferenceWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZRPreferenceWindowController::close()
{
    // The window is not set to delete itself on close, so this only hides it and showWindow() can
    // bring back the same window with the same pane selected.
    if (m_window)
        m_window->close();
}

bool ZRPreferenceWindowController::selectPane(const QString& identifier)
{
    // The first match wins, so identifiers have to differ between panes. An unknown one leaves
    // both the page and the checked button as they were.
    for (int i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i]->identifier() != identifier)
            continue;
        m_stack->setCurrentIndex(i);
        if (QAbstractButton* button = m_buttons->button(i))
            button->setChecked(true);
        return true;
    }
    return false;
}

QString ZRPreferenceWindowController::selectedPaneIdentifier() const
{
    // An empty stack reports index -1, which gives an empty string here.
    const int index = m_stack->currentIndex();
    return index >= 0 && index < m_panes.size() ? m_panes[index]->identifier() : QString();
}

QToolButton* ZRPreferenceWindowController::toolbarButton(const QString& identifier) const
{
    for (int i = 0; i < m_panes.size(); ++i)
        if (m_panes[i]->identifier() == identifier)
            return qobject_cast<QToolButton*>(m_buttons->button(i));
    return nullptr;
}
