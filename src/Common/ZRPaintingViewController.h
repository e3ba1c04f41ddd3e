#pragma once
// The annotation palette inside the floating panel's paintView: ten colour swatches, seven
// tool buttons and four line-size buttons (three radio groups, the buttons' tags being the
// indices), undo and clear. Every choice goes to the recording controller; the colour and size
// indices are also stored in the settings and restored when the palette loads.
// Main thread only. The buttons are children of the given view (which owns them); the
// recording controller is not owned.
#include <QColor>
#include <QObject>

class QWidget;
class ZRColorButton;
class ZRHighlightButton;
class ZRRadioGroupManager;
class ZRRecordController;
class ZRStateButton;

class ZRPaintingViewController : public QObject {
    Q_OBJECT
public:
    ZRPaintingViewController(QWidget* view, ZRRecordController* recordController, QObject* parent = nullptr);

    QWidget* view() const { return m_view; }

    // Actions.
    void toolSelected(ZRRadioGroupManager* group);
    void colorSelected(ZRRadioGroupManager* group);
    void lineSizeSelected(ZRRadioGroupManager* group);
    void clear();
    void undo();
    static void setupButton(ZRStateButton* button, const QImage& image, const QString& tooltip);

    // Outlets.
    ZRColorButton *redButn = nullptr, *pinkButn = nullptr, *purpleButn = nullptr, *blueButn = nullptr,
                  *greenButn = nullptr, *yellowButn = nullptr, *orangeButn = nullptr, *grayButn = nullptr,
                  *blackButn = nullptr, *whiteButn = nullptr;
    ZRStateButton *rectButn = nullptr, *ellipseButn = nullptr, *lineButn = nullptr, *arrowButn = nullptr,
                  *penButn = nullptr, *markPenButn = nullptr, *textButn = nullptr;
    ZRStateButton *fourPixButn = nullptr, *sixPixButn = nullptr, *eightPixButn = nullptr, *tenPixButn = nullptr;
    ZRRadioGroupManager *lineSizeGroup = nullptr, *toolGroup = nullptr, *colorGroup = nullptr;
    ZRHighlightButton *undoButn = nullptr, *clearButn = nullptr;

private:
    void buildView();
    void loadView();

    QWidget* m_view;
    ZRRecordController* m_recordController;
    QWidget* m_colorView = nullptr;
    QWidget* m_toolView = nullptr;
    QWidget* m_sizeView = nullptr;
};
