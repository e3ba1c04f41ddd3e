#pragma once
// A length-limited field that accepts the digits 0-9 only (the empty text too) and tells its
// responder delegate when it gains and loses the keyboard focus. Main thread only; the
// delegate is not owned and must outlive the field or be cleared.
#include "Common/CoreUI/ZRLengthLimitTextField.h"

class ZRNumericTextFieldDelegate;

class ZRNumericTextField : public ZRLengthLimitTextField {
    Q_OBJECT

public:
    explicit ZRNumericTextField(QWidget* parent = nullptr);

    bool shouldAcceptProposedText(const QString& proposed) const override;

    ZRNumericTextFieldDelegate* responderDelegate() const { return m_responderDelegate; }
    void setResponderDelegate(ZRNumericTextFieldDelegate* delegate) { m_responderDelegate = delegate; }

    // True between a reported focus gain and the matching loss.
    bool isFirstResponder() const { return m_firstResponder; }

protected:
    // A window that is deactivated, or a popup that opens, leaves the field its window's
    // focus: neither is reported, so each report is a real change of focus.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ZRNumericTextFieldDelegate* m_responderDelegate = nullptr;
    bool m_firstResponder = false;
};
