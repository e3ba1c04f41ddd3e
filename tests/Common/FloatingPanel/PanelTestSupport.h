#pragma once
// A recording controller with the desktop's real windows, launched as the application
// launches it, and the panel it shows, for tests that use the panel as a person does
// (XTest input at the controls' own positions).
#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZROnOffButton.h"
#include "Common/CoreUI/ZRRoundBackgroundView.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRFloatPanel.h"
#include "Common/ZRFloatingPanelController.h"
#include "Common/ZRRecordController.h"
#include "WindowTestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class PanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Launches a fresh controller (the panel appears below the capture region).
    void launch();
    ZRFloatingPanelController* panel() const { return m_panel; }
    const ZRFloatingPanelLayout& ui() const { return m_panel->outlets(); }
    ZRRecordController* controller() const { return m_controller.get(); }

    // A real click at the middle of `widget` (or at `offset` from its top-left corner).
    static void clickOn(QWidget* widget);
    static void clickAt(QWidget* widget, const QPoint& offset);
    static QPoint centreOf(const QWidget* widget);
    // The panel window's X rectangle as the server has it.
    QRect panelGeometry() const;
    // Waits until the panel's X window has that height.
    bool waitForPanelHeight(int height, int timeoutMs = 3000) const;

    // Starts by the record button and waits for the engine to run.
    void startRecordingByButton();
    // Stops by the visible stop button; returns the finished file (empty on timeout).
    QString stopRecordingByButton();

    QString m_outputDirectory;
    std::unique_ptr<ZRRecordController> m_controller;
    ZRFloatingPanelController* m_panel = nullptr;
};
