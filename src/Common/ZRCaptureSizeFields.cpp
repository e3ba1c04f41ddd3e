/*
 * Connects the two size fields of the panel to the recording controller. Clicks, keys and focus
 * moves lead to a commit, which gathers the field text, the display size, the capture rectangle
 * and the lock button's state, lets ZRCaptureSizeCommit decide, and writes the outcome to the
 * fields and the controller. The input setup has to run before editing works, because it installs
 * the event filter and the focus connection.
 */
#include "Common/ZRCaptureSizeFields.h"

#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/Screen.h"

#include <QKeyEvent>
#include <QPointer>

namespace {
QString localized(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }
void setButtonOn(ZRPushButton* button, bool on) { button->setState(on ? ZRButtonStateOn : ZRButtonStateOff); }
bool isOn(const ZRPushButton* button) { return button->state() == ZRButtonStateOn; }
} // namespace

ZRCaptureSizeFields::ZRCaptureSizeFields(ZRRecordController* recordController, const ZRFloatingPanelLayout* ui,
                                         ZRFloatPanel* window, TipHandler showTip, QObject* parent)
    : QObject(parent)
    , m_recordController(recordController)
    , m_ui(ui)
    , m_window(window)
    , m_showTip(std::move(showTip))
{
}

void ZRCaptureSizeFields::setupInput()
{
    for (ZRNumericTextField* field : {m_ui->widthTextField, m_ui->heightTextField}) {
        field->setAllowedMaxLength(4, true);
        field->setResponderDelegate(this);
        field->installEventFilter(this);
    }
    connect(m_window, &ZRFloatPanel::focusMoved, this, &ZRCaptureSizeFields::focusDidMove);
}

void ZRCaptureSizeFields::setCaptureSize(double width, double height)
{
    // Commit truncates the current side in the same way, so a field filled here compares equal
    // while the rectangle stays the same: 640.7 shows as 640 and is compared as 640.
    m_ui->widthTextField->setText(QString::number(static_cast<int>(width)));
    m_ui->heightTextField->setText(QString::number(static_cast<int>(height)));
    setButtonOn(m_ui->screenButn, true);
}

bool ZRCaptureSizeFields::updateCaptureSize(ZRNumericTextField* field)
{
    // A field that is not one of the two has nothing to commit, which counts as success.
    if (field != m_ui->widthTextField && field != m_ui->heightTextField)
        return true;
    // The display is looked up at each commit, so one that has gone away since the last commit
    // yields no size and the answer false.
    const auto screen = Screen::screen(m_recordController->displayId());
    const std::optional<QSizeF> displaySize = screen ? std::optional<QSizeF>(screen->frame().size()) : std::nullopt;
    const auto which = field == m_ui->widthTextField ? ZRCaptureSizeCommit::Field::Width
                                                    : ZRCaptureSizeCommit::Field::Height;
    const auto result = ZRCaptureSizeCommit::commit(which, field->text(), m_recordController->screenCaptureRect(),
                                                    displaySize, isOn(m_ui->lockScaleButn));
    applyCommit(field, result);
    return result.answer;
}

void ZRCaptureSizeFields::applyCommit(ZRNumericTextField* field, const ZRCaptureSizeCommit::Result& result)
{
    // An unset text leaves its field alone; with the lock on, an accepted value sets both.
    if (result.widthText)
        m_ui->widthTextField->setText(*result.widthText);
    if (result.heightText)
        m_ui->heightTextField->setText(*result.heightText);
    if (result.showSizeWarning) {
        // After the field has finished with the key.
        QPointer<ZRNumericTextField> target(field);
        // The block runs later from the main queue, when this object or the field may already be
        // destroyed, so both are held as guarded pointers and checked first.
        dispatchMain([self = QPointer<ZRCaptureSizeFields>(this), target] {
            if (self && target)
                self->m_showTip(target, localized("IDS_SIZE_WARNING"));
        });
    }
    if (result.captureRegionSize)
        m_recordController->setCaptureRegionSize(result.captureRegionSize->first, result.captureRegionSize->second);
}

void ZRCaptureSizeFields::didBecomeFirstResponder(ZRNumericTextField* field)
{
    if (!isOn(m_ui->lockScaleButn))
        return;
    // The field being left is the one to commit: entering height commits width, so a width typed
    // but not yet confirmed takes effect and the locked height is brought up to date before it is
    // edited.
    updateCaptureSize(field == m_ui->heightTextField ? m_ui->widthTextField : m_ui->heightTextField);
}

void ZRCaptureSizeFields::lockScale()
{
    // The stored setting decides the new value, not the button, so whatever state the button has
    // at this point is overwritten and the two agree afterwards.
    ZRSettings* settings = ZRSettings::sharedSettings();
    const bool locked = !settings->captureRegionScaleLocked();
    setButtonOn(m_ui->lockScaleButn, locked);
    settings->setCaptureRegionScaleLocked(locked);
}

void ZRCaptureSizeFields::finishEditing()
{
    m_window->endTakingKeys();
}

// Reached both from the panel's focusMoved signal and directly from a click in the event filter. A
// null widget or one that is not a size field is ignored.
void ZRCaptureSizeFields::focusDidMove(QWidget* widget)
{
    // An inactive window's field gets no focus event; its report is made here.
    auto* field = qobject_cast<ZRNumericTextField*>(widget);
    if (field && (field == m_ui->widthTextField || field == m_ui->heightTextField)) {
        field->selectAll();
        // A field that already counts as first responder is skipped, so the other field is not
        // committed a second time from here.
        if (!field->isFirstResponder())
            didBecomeFirstResponder(field);
    }
}

bool ZRCaptureSizeFields::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<ZRNumericTextField*>(watched);
    if (!field || (field != m_ui->widthTextField && field != m_ui->heightTextField))
        return false;
    if (event->type() == QEvent::MouseButtonPress && !(m_window->isTakingKeys() && field->hasFocus()
                                                         && m_window->focusWidget() == field)) {
        // The panel never takes the focus from the application in front: the keys come
        // to it by a grab while a field is edited.
        const bool wasFocus = m_window->isTakingKeys() && m_window->focusWidget() == field;
        // wasFocus is read before this call because the call can change the focus. A field that
        // was already being edited is not reported as newly entered.
        m_window->beginTakingKeys(field);
        if (!wasFocus)
            focusDidMove(field);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return ends the editing and commits.
            finishEditing();
            updateCaptureSize(field);
            return true;
        case Qt::Key_Escape:
            finishEditing();
            // Both fields are refilled from the current rectangle, which drops the typed text
            // without a commit.
            setCaptureSize(m_recordController->screenCaptureRect().width(),
                           m_recordController->screenCaptureRect().height());
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The commit runs and the focus still moves on.
            updateCaptureSize(field);
            return false;
        default:
            break;
        }
    }
    // Other events, and the clicks handled above, still go on to the field itself.
    return false;
}
