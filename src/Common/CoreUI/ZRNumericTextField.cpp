/*
 * Narrows the length-limited field to digits and turns focus events into paired reports. A flag
 * remembers whether a gain was reported, so a focus that returns without a reported loss is not
 * reported twice.
 */
#include "Common/CoreUI/ZRNumericTextField.h"

#include "Common/CoreUI/ZRNumericTextFieldDelegate.h"

#include <QFocusEvent>

ZRNumericTextField::ZRNumericTextField(QWidget* parent)
    : ZRLengthLimitTextField(parent)
{
}

bool ZRNumericTextField::shouldAcceptProposedText(const QString& proposed) const
{
    for (QChar c : proposed) {
        // A plain range test, since QChar::isDigit() also takes digits of other scripts. One bad
        // character refuses the whole edit, a long paste included.
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return passesLengthFilter(proposed);
}

void ZRNumericTextField::focusInEvent(QFocusEvent* event)
{
    ZRLengthLimitTextField::focusInEvent(event);
    if (m_firstResponder)
        return;
    m_firstResponder = true;
    if (m_responderDelegate)
        m_responderDelegate->didBecomeFirstResponder(this);
}

void ZRNumericTextField::focusOutEvent(QFocusEvent* event)
{
    ZRLengthLimitTextField::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        // The field is still its window's focus widget; only a real move away counts.
        if (window()->focusWidget() == this && isVisible())
            return;
    }
    if (!m_firstResponder)
        return;
    // Changed before the delegate is called, so isFirstResponder() is already false there.
    m_firstResponder = false;
    if (m_responderDelegate)
        m_responderDelegate->didResignFirstResponder(this);
}
