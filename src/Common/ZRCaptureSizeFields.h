#pragma once
// The floating panel's width and height fields and their aspect lock: commits on Return and
// Tab (the arithmetic is ZRCaptureSizeCommit's), the other field's commit when a field gains
// the keys with the lock on, the size warning, and the keys taken while a field is edited
// (the panel never takes the focus). Main thread; the panel controller owns it, the fields
// belong to the panel window.
#include "Common/CoreUI/ZRNumericTextFieldDelegate.h"
#include "Common/ZRCaptureSizeCommit.h"
#include "Common/ZRFloatingPanelLayout.h"

#include <QObject>
#include <functional>

class ZRFloatPanel;
class ZRRecordController;

class ZRCaptureSizeFields : public QObject, public ZRNumericTextFieldDelegate {
    Q_OBJECT
public:
    using TipHandler = std::function<void(QWidget* view, const QString& tip)>;

    ZRCaptureSizeFields(ZRRecordController* recordController, const ZRFloatingPanelLayout* ui, ZRFloatPanel* window,
                        TipHandler showTip, QObject* parent = nullptr);

    // Length limit, delegates, key handling.
    void setupInput();
    // Both sides truncated into the fields; the screen toggle shows on.
    void setCaptureSize(double width, double height);
    // Commits `field`; false only when the capture display is gone.
    bool updateCaptureSize(ZRNumericTextField* field);
    // The lock flips, in the button and the setting; no size changes.
    void lockScale();
    void didBecomeFirstResponder(ZRNumericTextField* field) override;

private:
    void applyCommit(ZRNumericTextField* field, const ZRCaptureSizeCommit::Result& result);
    void finishEditing();
    void focusDidMove(QWidget* widget);
    bool eventFilter(QObject* watched, QEvent* event) override;

    ZRRecordController* m_recordController;
    const ZRFloatingPanelLayout* m_ui;
    ZRFloatPanel* m_window;
    TipHandler m_showTip;
};
