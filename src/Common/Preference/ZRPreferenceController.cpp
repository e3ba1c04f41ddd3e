/*
 * Creates the preferences window the first time it is needed and forwards show, close and
 * visibility requests to it. Showing goes through preferenceWindowController(), which builds the
 * panes and the shell if they do not exist yet. Closing and the visibility query look only at what
 * is already there, so neither of them brings a window into being.
 */
#include "Common/Preference/ZRPreferenceController.h"

#include "Common/Preference/ZRGeneralPreferenceViewController.h"
#include "Common/Preference/ZRPreferenceWindowController.h"
#include "Common/Preference/ZRRecordingPreferenceViewController.h"
#include "Common/ZRRecordController.h"
#include "Platform/Foundation/HostResources.h"

#include <QWidget>

ZRPreferenceController::ZRPreferenceController(ZRRecordController* controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller ? controller : ZRRecordController::sharedRecordController())
{
}

ZRPreferenceController::~ZRPreferenceController() = default;

ZRPreferenceWindowController* ZRPreferenceController::preferenceWindowController()
{
    if (!m_preferenceWindowController) {
        // The panes start without a parent; the window controller takes them over when it puts
        // them in its stack.
        auto* general = new ZRGeneralPreferenceViewController(m_controller);
        auto* recording = new ZRRecordingPreferenceViewController(m_controller);
        m_preferenceWindowController = std::make_unique<ZRPreferenceWindowController>(
            QList<ZRPreferencePane*>{general, recording},
            HostResources::localizedString(QStringLiteral("IDS_PREFERENCE")));
    }
    return m_preferenceWindowController.get();
}

void ZRPreferenceController::showPreferencePanel()
{
    preferenceWindowController()->showWindow();
}

void ZRPreferenceController::closePreferencePanel()
{
    // Closing before the first show finds no window controller and does nothing.
    if (m_preferenceWindowController)
        m_preferenceWindowController->close();
}

bool ZRPreferenceController::isVisible() const
{
    return m_preferenceWindowController && m_preferenceWindowController->window()
        && m_preferenceWindowController->window()->isVisible();
}
