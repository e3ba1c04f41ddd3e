#pragma once
// Owns the preferences window: the General and Recording panes in the shell, created the
// first time the window is needed and kept as long as this controller. The panes talk to
// the given recording controller (the shared one by default), which must outlive this.
// Main thread only.
#include <QObject>
#include <memory>

class ZRPreferenceWindowController;
class ZRRecordController;

class ZRPreferenceController : public QObject {
    Q_OBJECT
public:
    explicit ZRPreferenceController(ZRRecordController* controller = nullptr, QObject* parent = nullptr);
    ~ZRPreferenceController() override;

    ZRPreferenceWindowController* preferenceWindowController();
    void showPreferencePanel();
    void closePreferencePanel();

private:
    ZRRecordController* m_controller;
    std::unique_ptr<ZRPreferenceWindowController> m_preferenceWindowController;
};
