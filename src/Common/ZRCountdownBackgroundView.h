#pragma once
// The countdown's dimmed backdrop: its whole bounds black at 70 %. Main thread; owned by
// its parent widget.
#include <QWidget>

class ZRCountdownBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit ZRCountdownBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
