#pragma once
// One Zarkon per session: the running program owns io.zarkon.Zarkon on the session bus and
// runs the panel's main actions for callers (a second `zarkon`, the desktop menu's actions);
// a later `zarkon` hands its action over instead of opening a second panel. Main thread only.
// Does not own the framework.
#include "FrameworkLoader.h"

#include <QObject>
#include <QString>
#include <functional>

class HostBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.zarkon.Zarkon")
public:
    static constexpr const char* kServiceName = "io.zarkon.Zarkon";
    static constexpr const char* kObjectPath = "/io/zarkon/Zarkon";

    enum class Claim {
        Owned,          // this process answers from now on
        OwnedByAnother, // hand the action over with forward()
        NoBus,          // no session bus: run on our own
    };

    explicit HostBusService(FrameworkLoader& framework, QObject* parent = nullptr);
    // Exports the object and asks for the name (never queued, never replacing its owner).
    Claim claim();
    // Asks the owner of the name to run `action` (a menu action name, "show-panel" ...);
    // false with `error` when nobody answered.
    static bool forward(const QString& action, QString* error);
    // The menu action names the program takes with --action.
    static bool isAction(const QString& action);
    // What Quit runs (the host's own quit).
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }

public slots:
    Q_SCRIPTABLE void ShowPanel();
    Q_SCRIPTABLE void StartRecording();
    Q_SCRIPTABLE void StopRecording();
    Q_SCRIPTABLE void PauseOrResumeRecording();
    Q_SCRIPTABLE void Screenshot();
    Q_SCRIPTABLE void SelectRegion();
    // Winds the program down as a person quitting it (the warning first while recording).
    Q_SCRIPTABLE void Quit();

private:
    void perform(const char* action);
    FrameworkLoader& m_framework;
    std::function<void()> m_quit;
};
