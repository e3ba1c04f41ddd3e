#pragma once
// The General pane: the four hot keys with their remove buttons, the sound and
// hide-panel switches, the output folder and start at login. Reads the settings when it is
// built and writes each change at once (settings working copies, then the store), or goes
// through the recording controller for hot keys and the folder. Main thread only; the
// controller is not owned and must outlive the pane.
#include "Common/Preference/ZRPreferencePane.h"

#include <QPointer>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class ZRHotKeyRecorderField;
class ZRRecordController;

class ZRGeneralPreferenceViewController : public ZRPreferencePane {
    Q_OBJECT
public:
    explicit ZRGeneralPreferenceViewController(ZRRecordController* controller, QWidget* parent = nullptr);

    QString identifier() const override { return QStringLiteral("GENERAL_PANEL"); }
    QString toolbarItemLabel() const override;
    QImage toolbarItemImage() const override;

    // Actions.
    void removeHotKey(QObject* sender);
    void selectExportPath(QObject* sender);
    void playSound(QObject* sender);
    void hideFloatingWhenRecording(QObject* sender);
    void startup(QObject* sender);
    void controlTextDidEndEditing(ZRHotKeyRecorderField* field);

    // The field of a hot-key type (0 start, 1 stop, 2 pause, 3 capture); null for others.
    ZRHotKeyRecorderField* hotkeyField(qint64 type) const;

    // Outlets.
    QPointer<QLabel> hotkeyDescField;
    QPointer<QLabel> startRecordHotkeyDescField, stopRecordHotkeyDescField, pauseOrResumeRecordHotkeyDescField,
        captureScreenHotkeyDescField;
    QPointer<ZRHotKeyRecorderField> startRecordHotkeyField, stopRecordHotkeyField, pauseOrResumeRecordHotkeyField,
        captureScreenHotkeyField;
    QPointer<QPushButton> removeStartRecordHotkeyButn, removeStopRecordHotkeyButn, removePauseHotkeyButn,
        removeCaptureHotkeyButn;
    QPointer<QCheckBox> hideFloatingChck;
    QPointer<QCheckBox> playSoundChck;
    QPointer<QLabel> outpathDescField;
    QPointer<QLabel> outpathField;
    QPointer<QPushButton> selectPathButn;
    QPointer<QCheckBox> startupLaunchChck;

private:
    void buildView();
    void loadValues();
    qint64 typeOfField(const ZRHotKeyRecorderField* field) const;
    void showTakenState(qint64 type);

    ZRRecordController* m_controller;
};
