#pragma once
// The push button our custom buttons stand on: a state (off, on, mixed), a tag, and an
// action sent as clicked() on release or on Space/Enter while focused. Paints nothing itself.
// Main thread only; owned by its parent widget like any QWidget.
#include <QAbstractButton>

enum ZRButtonState : int {
    ZRButtonStateMixed = -1,
    ZRButtonStateOff = 0,
    ZRButtonStateOn = 1,
};

class ZRPushButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit ZRPushButton(QWidget* parent = nullptr);

    int state() const { return m_state; }
    // Stores the state; subclasses add their own look, then call this first.
    virtual void setState(int state);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Sends the button's action (clicked()) as a release inside the button does.
    void sendAction();

protected:
    // The action fires when a left press ends inside the button.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Draws nothing; subclasses paint.
    void paintEvent(QPaintEvent* event) override;

private:
    void followObjectName();

    int m_state = ZRButtonStateOff;
    int m_tag = 0;
    bool m_pressed = false;
    QString m_autoAccessibleName;
};
