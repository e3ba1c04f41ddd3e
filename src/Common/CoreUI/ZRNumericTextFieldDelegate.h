#pragma once
// Told when a numeric field gains and loses the keyboard focus. Both operations are optional
// (empty by default). Called on the main thread; the field does not own its delegate.
class ZRNumericTextField;

class ZRNumericTextFieldDelegate {
public:
    virtual ~ZRNumericTextFieldDelegate() = default;
    virtual void didBecomeFirstResponder(ZRNumericTextField* field) { (void)field; }
    virtual void didResignFirstResponder(ZRNumericTextField* field) { (void)field; }
};
