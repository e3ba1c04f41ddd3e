/*
 * Records one key combination typed by the user and shows it as text. A click or gaining focus
 * calls beginEditing(), which grabs the keyboard; keyPressEvent() then waits for an acceptable
 * combination, a clearing key or Escape. All of these, and losing focus, finish through
 * endEditing(), which releases the keyboard and emits editingFinished() once per session. Setting
 * a value from code emits nothing, so owners can load fields without being called back. Whether
 * the combination is taken is decided by the owner and passed in with setTaken().
 */
#include "Common/Preference/ZRHotKeyRecorderField.h"

#include "Common/ZRSettings.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/X11/XKeyTable.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// Tells which keys may be used without a modifier. The codes don't form a range, so the list is
// searched one by one.
bool isFunctionKey(quint16 keyCode)
{
    static const quint16 functionKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                           0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
    for (quint16 f : functionKeys)
        if (f == keyCode)
            return true;
    return false;
}
} // namespace

ZRHotKeyRecorderField::ZRHotKeyRecorderField(QWidget* parent)
    : QWidget(parent)
{
    // Focus comes by click and not by Tab, so moving through the pane with the keyboard doesn't
    // start a recording.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::PointingHandCursor);
}

ZRHotKeyRecorderField::~ZRHotKeyRecorderField()
{
    // A field destroyed during recording must give the keyboard back; editingFinished() isn't
    // emitted in this case.
    if (m_editing)
        releaseKeyboard();
}

std::optional<ZRHotkey> ZRHotKeyRecorderField::hotKey() const
{
    if (!m_hasHotKey)
        return std::nullopt;
    return ZRHotkey{m_keyCode, m_modifierFlags};
}

// Clearing also drops the taken mark, since there is no combination left for it to describe. With
// a new value the mark stays until setTaken() is called.
void ZRHotKeyRecorderField::setHotKey(const std::optional<ZRHotkey>& hotKey)
{
    m_hasHotKey = hotKey.has_value();
    m_keyCode = hotKey ? hotKey->keyCode : 0;
    m_modifierFlags = hotKey ? hotKey->modifierFlags : 0;
    if (!m_hasHotKey)
        setTaken(false);
    update();
}

void ZRHotKeyRecorderField::setTaken(bool taken)
{
    m_taken = taken;
    setToolTip(taken ? HostResources::localizedString(QStringLiteral("IDS_HOTKEY_TAKEN")) : QString());
    update();
}

QString ZRHotKeyRecorderField::text() const
{
    // While recording, the prompt hides any stored combination; an empty field shows nothing.
    if (m_editing)
        return HostResources::localizedString(QStringLiteral("IDS_HOTKEY_TYPE"));
    if (!m_hasHotKey)
        return {};
    const QString shown = XKeyTable::displayString(m_keyCode, m_modifierFlags);
    // A stored code this table does not know is still shown, by its number.
    return shown.isEmpty() ? QStringLiteral("#%1").arg(m_keyCode) : shown;
}

QSize ZRHotKeyRecorderField::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Wide enough for a long combination, so the field needn't grow when its text changes.
    return {metrics.horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Super+PgDown")) + 16, metrics.height() + 10};
}

void ZRHotKeyRecorderField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts a 1-pixel outline on whole pixels: a 100 x 24 field gives
    // a box from 0.5 to 99.5 across and 0.5 to 23.5 down.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPalette& pal = palette();
    painter.setPen(QPen(m_editing ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), m_editing ? 2 : 1));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRoundedRect(box, 4, 4);
    QFont f = font();
    // A taken combination is struck out and faded. During recording the prompt is only faded, as
    // the strike would refer to the old keys.
    f.setStrikeOut(m_taken && !m_editing);
    painter.setFont(f);
    QColor textColor = pal.color(QPalette::Text);
    if (m_editing || (m_taken && !m_editing))
        textColor.setAlphaF(0.6);
    painter.setPen(textColor);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void ZRHotKeyRecorderField::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // setFocus() may already have started editing through focusInEvent(), but it sends no such
    // event to a field that has focus. This call covers that case and otherwise returns at once.
    beginEditing();
}

void ZRHotKeyRecorderField::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    beginEditing();
}

void ZRHotKeyRecorderField::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (m_editing)
        endEditing();
}

void ZRHotKeyRecorderField::beginEditing()
{
    if (m_editing)
        return;
    m_editing = true;
    // From here key presses come to this widget until releaseKeyboard(), so every grab has to be
    // matched in endEditing() or the destructor.
    grabKeyboard();
    update();
}

void ZRHotKeyRecorderField::endEditing()
{
    if (!m_editing)
        return;
    // Cleared before the signal, so a focus loss caused by a receiver finds editing over and
    // doesn't emit a second time.
    m_editing = false;
    releaseKeyboard();
    update();
    emit editingFinished();
}

void ZRHotKeyRecorderField::keyPressEvent(QKeyEvent* event)
{
    if (!m_editing) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The key as the keyboard names it without Shift, and the modifiers held, both
    // through the one table of key codes.
    const quint64 flags = XKeyTable::flagsForXModifiers(event->nativeModifiers());
    const auto keyCode = XKeyTable::keyCodeForKeysym(XKeyTable::keycodeToKeysym(event->nativeScanCode()));
    switch (event->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock:
        return; // wait for the key of the combination
    case Qt::Key_Escape:
        // Escape alone leaves the stored combination as it was. With a modifier held it falls
        // through and can be recorded like another key.
        if (flags == 0) {
            endEditing();
            return;
        }
        break;
    case Qt::Key_Backspace: case Qt::Key_Delete:
        // Alone, these keys empty the field and end editing; with a modifier they are treated as a
        // combination.
        if (flags == 0) {
            setHotKey(std::nullopt);
            endEditing();
            return;
        }
        break;
    default:
        break;
    }
    if (!keyCode)
        return; // a key the table has no code for
    // Shift by itself isn't enough: Shift+A is ignored and recording goes on, while Ctrl+A is
    // accepted. Keys in the function key list pass even with no modifier.
    if (!(flags & (XKeyTable::ModifierControl | XKeyTable::ModifierOption | XKeyTable::ModifierCommand))
        && !isFunctionKey(*keyCode))
        return;
    // The old mark doesn't apply to the new keys, and setHotKey() wouldn't clear it for a
    // non-empty value.
    m_taken = false;
    setToolTip(QString());
    setHotKey(ZRHotkey{*keyCode, flags});
    // The value is set before this, as receivers of the signal read it through hotKey(). Focus is
    // dropped last, when m_editing is already false, so focusOutEvent() doesn't end the session
    // again.
    endEditing();
    clearFocus();
}
