#pragma once
// Owns the preferences window (the panel opens it through ZRPreferenceWindowInterface): the General and Recording panes in the shell, created the
// first time the window is needed and kept as long as this controller. The panes talk to
// the given recording controller (the shared one by default), which must outlive this.
// Main thread only.
#include "Common/ZRControllerWindows.h"

#include <QObject>
#include <memory>

class ZRPreferenceWindowController;
class ZRRecordController;

class ZRPreferenceController : public QObject, public ZRPreferenceWindowInterface {
    Q_OBJECT
public:
    explicit ZRPreferenceController(ZRRecordController* controller = nullptr, QObject* parent = nullptr);
    ~ZRPreferenceController() override;

    ZRPreferenceWindowController* preferenceWindowController();
    void showPreferencePanel() override;
    void closePreferencePanel() override;
    // The window's side of the panel's interface.
    void showWindow() override { showPreferencePanel(); }
    void close() override { closePreferencePanel(); }
    bool isVisible() const override;

private:
    ZRRecordController* m_controller;
    std::unique_ptr<ZRPreferenceWindowController> m_preferenceWindowController;
};
