#pragma once
// One pane of the preferences window: its view, and the identifier, toolbar label and
// toolbar image the window shows it by. Main thread only.
#include <QImage>
#include <QString>
#include <QWidget>

class ZRPreferencePane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QString identifier() const = 0;
    virtual QString toolbarItemLabel() const = 0;
    virtual QImage toolbarItemImage() const = 0;
};
