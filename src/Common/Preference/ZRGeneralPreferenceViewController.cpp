/*
 * Lays out the pane's widgets, fills them from the settings and passes each user action on to
 * whoever carries it out. Construction runs buildView() and then loadValues(), which relies on
 * every widget being there. Hot keys are handled by type: hotkeyField() maps a type to its field
 * and typeOfField() maps back, so loading, editing and removing share one mapping. Checkbox
 * handlers read the box itself and store its state, while hot keys and the folder go to the
 * controller first. Each handler that stores something ends with synchronize().
 */
#include "Common/Preference/ZRGeneralPreferenceViewController.h"

#include "Common/Preference/ZRHotKeyRecorderField.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRExportDirectoryChooser.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/System/LoginItem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// Keys are plain ASCII resource names, so Latin-1 conversion loses nothing.
QString tr_(const char* key)
{
    return HostResources::localizedString(QString::fromLatin1(key));
}
} // namespace

ZRGeneralPreferenceViewController::ZRGeneralPreferenceViewController(ZRRecordController* controller, QWidget* parent)
    : ZRPreferencePane(parent)
    , m_controller(controller)
{
    // The object name is the same string as the pane's identifier, so the pane can be found by it
    // among the widgets.
    setObjectName(identifier());
    buildView();
    loadValues();
}

QString ZRGeneralPreferenceViewController::toolbarItemLabel() const
{
    return tr_("IDS_GENERAL");
}

QImage ZRGeneralPreferenceViewController::toolbarItemImage() const
{
    return HostResources::imageNamed(QStringLiteral("icon_preference_settings"));
}

void ZRGeneralPreferenceViewController::buildView()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 18, 24, 20);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Counts grid rows as they are filled; a row holding several widgets raises it only after its
    // last one.
    int row = 0;
    hotkeyDescField = new QLabel(this);
    grid->addWidget(hotkeyDescField, row++, 0, 1, 3);

    // Holds the addresses of the outlet members, not their values, so the loop below can create
    // the widgets and store them in the right members.
    struct HotKeyRow {
        QPointer<QLabel>* label;
        QPointer<ZRHotKeyRecorderField>* field;
        QPointer<QPushButton>* remove;
        const char* name;
    };
    // The order here is the order on screen. The last column becomes the object name: "pause"
    // gives "pauseHotkeyField" and "pauseRemoveButn".
    const HotKeyRow rows[] = {
        {&startRecordHotkeyDescField, &startRecordHotkeyField, &removeStartRecordHotkeyButn, "startRecord"},
        {&stopRecordHotkeyDescField, &stopRecordHotkeyField, &removeStopRecordHotkeyButn, "stopRecord"},
        {&pauseOrResumeRecordHotkeyDescField, &pauseOrResumeRecordHotkeyField, &removePauseHotkeyButn, "pause"},
        {&captureScreenHotkeyDescField, &captureScreenHotkeyField, &removeCaptureHotkeyButn, "capture"},
    };
    for (const HotKeyRow& r : rows) {
        *r.label = new QLabel(this);
        (*r.label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *r.field = new ZRHotKeyRecorderField(this);
        (*r.field)->setObjectName(QString::fromLatin1(r.name) + QStringLiteral("HotkeyField"));
        *r.remove = new QPushButton(QStringLiteral("✕"), this);
        (*r.remove)->setObjectName(QString::fromLatin1(r.name) + QStringLiteral("RemoveButn"));
        (*r.remove)->setFixedWidth(28);
        (*r.remove)->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(*r.label, row, 0);
        grid->addWidget(*r.field, row, 1);
        grid->addWidget(*r.remove, row, 2);
        ++row;
        // The lambdas outlive this function, so they capture the widget pointer by value; a
        // reference to r or rows would dangle once buildView() returns.
        ZRHotKeyRecorderField* field = *r.field;
        connect(field, &ZRHotKeyRecorderField::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
        QPushButton* button = *r.remove;
        connect(button, &QPushButton::clicked, this, [this, button] { removeHotKey(button); });
    }

    // An empty row of 8 pixels separates the groups; the same is done before the folder and the
    // login switch.
    grid->setRowMinimumHeight(row++, 8);
    hideFloatingChck = new QCheckBox(this);
    hideFloatingChck->setObjectName(QStringLiteral("hideFloatingChck"));
    grid->addWidget(hideFloatingChck, row++, 0, 1, 3);
    playSoundChck = new QCheckBox(this);
    playSoundChck->setObjectName(QStringLiteral("playSoundChck"));
    grid->addWidget(playSoundChck, row++, 0, 1, 3);

    grid->setRowMinimumHeight(row++, 8);
    outpathDescField = new QLabel(this);
    grid->addWidget(outpathDescField, row++, 0, 1, 3);
    outpathField = new QLabel(this);
    outpathField->setObjectName(QStringLiteral("outpathField"));
    outpathField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outpathField->setMinimumWidth(260);
    selectPathButn = new QPushButton(this);
    selectPathButn->setObjectName(QStringLiteral("selectPathButn"));
    // The path takes the first two columns and leaves row unchanged, so the button lands beside it
    // in the third.
    grid->addWidget(outpathField, row, 0, 1, 2);
    grid->addWidget(selectPathButn, row++, 2);
    connect(selectPathButn, &QPushButton::clicked, this, [this] { selectExportPath(selectPathButn); });

    grid->setRowMinimumHeight(row++, 8);
    startupLaunchChck = new QCheckBox(this);
    startupLaunchChck->setObjectName(QStringLiteral("startupLaunchChck"));
    grid->addWidget(startupLaunchChck, row++, 0, 1, 3);
    // The row after the last widget takes all spare height, which keeps the controls together at
    // the top when the pane is taller than they need.
    grid->setRowStretch(row, 1);

    // clicked() is emitted for the user's clicks but not by setChecked(), so loading values or
    // putting a refused box back doesn't run these handlers.
    connect(hideFloatingChck, &QCheckBox::clicked, this, [this] { hideFloatingWhenRecording(hideFloatingChck); });
    connect(playSoundChck, &QCheckBox::clicked, this, [this] { playSound(playSoundChck); });
    connect(startupLaunchChck, &QCheckBox::clicked, this, [this] { startup(startupLaunchChck); });
}

// Sets the texts and the stored states. Nothing is written back: setChecked() doesn't emit
// clicked(), and setHotKey() doesn't emit editingFinished().
void ZRGeneralPreferenceViewController::loadValues()
{
    ZRSettings* settings = ZRSettings::sharedSettings();
    hotkeyDescField->setText(tr_("IDS_GENERAL_HOTKEYS"));
    startRecordHotkeyDescField->setText(tr_("IDS_GENERAL_HOTKEYS_RECORD"));
    stopRecordHotkeyDescField->setText(tr_("IDS_GENERAL_HOTKEYS_STOP"));
    pauseOrResumeRecordHotkeyDescField->setText(tr_("IDS_GENERAL_PAUSE"));
    captureScreenHotkeyDescField->setText(tr_("IDS_GENERAL_CSPTURE"));
    hideFloatingChck->setText(tr_("IDS_GENERAL_HIDE_FLOAT"));
    hideFloatingChck->setChecked(settings->hideFloatingWhenRecording());
    playSoundChck->setText(tr_("IDS_GENERAL_SOUND"));
    playSoundChck->setChecked(settings->playSound());
    outpathDescField->setText(tr_("IDS_GENERAL_OUTPUT_PATH"));
    // Without a chosen folder the label keeps its empty text.
    if (const auto directory = settings->exportDirectory())
        outpathField->setText(*directory);
    selectPathButn->setText(tr_("IDS_GENERAL_SELECT"));
    startupLaunchChck->setText(tr_("IDS_GENERAL_START_UP"));
    startupLaunchChck->setChecked(settings->loginEnabled());
    const ZRHotkeyTable& table = settings->hotkeys();
    // Only types present in the table are set, so a field without an entry stays empty, and an
    // entry whose type has no field is skipped. The taken mark comes after the combination because
    // clearing a field also clears its mark.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (ZRHotKeyRecorderField* field = hotkeyField(it.key())) {
            field->setHotKey(it.value());
            showTakenState(it.key());
        }
    }
}

ZRHotKeyRecorderField* ZRGeneralPreferenceViewController::hotkeyField(qint64 type) const
{
    // The outlets are QPointers, so the result is also null for a field that has been destroyed.
    switch (type) {
    case ZRHotKeyTypeStartRecord: return startRecordHotkeyField;
    case ZRHotKeyTypeStopRecord: return stopRecordHotkeyField;
    case ZRHotKeyTypePauseOrResumeRecord: return pauseOrResumeRecordHotkeyField;
    case ZRHotKeyTypeCaptureScreen: return captureScreenHotkeyField;
    default: return nullptr;
    }
}

qint64 ZRGeneralPreferenceViewController::typeOfField(const ZRHotKeyRecorderField* field) const
{
    // Tries each type in turn, which relies on the four types being consecutive: 0 to 3, with
    // capture last. A field in the third place gives 2; a null or foreign field gives -1, which
    // callers take as "not ours".
    for (qint64 type = ZRHotKeyTypeStartRecord; type <= ZRHotKeyTypeCaptureScreen; ++type)
        if (field && hotkeyField(type) == field)
            return type;
    return -1;
}

void ZRGeneralPreferenceViewController::showTakenState(qint64 type)
{
    // Another program holding the combination is shown, so nobody presses keys that never work.
    if (ZRHotKeyRecorderField* field = hotkeyField(type))
        field->setTaken(m_controller && m_controller->isHotKeyTakenByAnotherProgram(type));
}

// Runs whenever editing ends, including by a click elsewhere or Escape. The field then still holds
// its former combination, which is simply registered again.
void ZRGeneralPreferenceViewController::controlTextDidEndEditing(ZRHotKeyRecorderField* field)
{
    const qint64 type = typeOfField(field);
    if (type < 0 || !m_controller)
        return;
    // An empty field changes nothing; removing is the buttons' job.
    const auto hotKey = field->hotKey();
    if (!hotKey)
        return;
    // Registration comes first because the taken state asked for below concerns the new
    // combination, not the one it replaces.
    m_controller->registerHotKeyWithKeyCode(hotKey->keyCode, hotKey->modifierFlags, type);
    ZRSettings::sharedSettings()->synchronize();
    showTakenState(type);
}

void ZRGeneralPreferenceViewController::removeHotKey(QObject* sender)
{
    // The sender is compared with each button; an unknown sender leaves -1, and nothing is
    // unregistered or stored. The test for a null sender is needed as well, since a destroyed
    // button's outlet is null and would compare equal to it.
    qint64 type = -1;
    if (sender == removeStartRecordHotkeyButn)
        type = ZRHotKeyTypeStartRecord;
    else if (sender == removeStopRecordHotkeyButn)
        type = ZRHotKeyTypeStopRecord;
    else if (sender == removePauseHotkeyButn)
        type = ZRHotKeyTypePauseOrResumeRecord;
    else if (sender == removeCaptureHotkeyButn)
        type = ZRHotKeyTypeCaptureScreen;
    if (type < 0 || !sender || !m_controller)
        return;
    m_controller->unregisterHotKey(type);
    ZRSettings::sharedSettings()->synchronize();
    // Emptying the field also removes its taken mark. It emits no signal, so the removal doesn't
    // come back through controlTextDidEndEditing().
    hotkeyField(type)->setHotKey(std::nullopt);
}

void ZRGeneralPreferenceViewController::playSound(QObject*)
{
    // By the time clicked() arrives the box already has its new state, so this is the value to
    // store; the sender isn't needed.
    ZRSettings::sharedSettings()->setPlaySound(playSoundChck->isChecked());
    ZRSettings::sharedSettings()->synchronize();
}

void ZRGeneralPreferenceViewController::hideFloatingWhenRecording(QObject*)
{
    // Only the setting changes here; the panel itself isn't touched by this pane.
    ZRSettings::sharedSettings()->setHideFloatingWhenRecording(hideFloatingChck->isChecked());
    ZRSettings::sharedSettings()->synchronize();
}

void ZRGeneralPreferenceViewController::selectExportPath(QObject*)
{
    // The chooser's callback holds the pane weakly. If the pane is gone when a folder is picked,
    // the choice is dropped whole: controller, settings and database all stay as they were.
    QPointer<ZRGeneralPreferenceViewController> weakSelf(this);
    ZRExportDirectoryChooser::choose(this, [weakSelf](const QString& path) {
        if (!weakSelf || !weakSelf->m_controller)
            return;
        // The controller is told first because the label below shows the folder as the controller
        // reports it, not the raw path; if it reports none, the label is emptied.
        weakSelf->m_controller->setExportDirectory(path);
        ZRSettings::sharedSettings()->setExportDirectory(path);
        ZRSettings::sharedSettings()->synchronize();
        weakSelf->outpathField->setText(weakSelf->m_controller->exportDirectory().value_or(QString()));
        // The folder is also entered in the media database, in addition to being the current
        // setting.
        ZRMediaDatabase::sharedDB()->addExportPath(path);
    });
}

void ZRGeneralPreferenceViewController::startup(QObject*)
{
    const bool state = startupLaunchChck->isChecked();
    // The system entry is changed before the setting, so the two can't disagree after a refusal.
    // Ticking the box gives state true; if that is refused, the box is set to false and the stored
    // value isn't touched.
    if (LoginItem::setEnabled(LoginItem::defaultIdentifier(), state)) {
        ZRSettings::sharedSettings()->setLoginEnabled(state);
        ZRSettings::sharedSettings()->synchronize();
    } else {
        // Refused: the box goes back, the setting stays.
        startupLaunchChck->setChecked(!state);
    }
}
