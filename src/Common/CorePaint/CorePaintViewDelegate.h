#pragma once
// Optional observer of the annotation canvas: every operation has an empty default body, so a
// delegate implements only what it wants to hear. Called on the main thread; not owned by the canvas.
class CorePaintView;

class CorePaintViewDelegate {
public:
    virtual ~CorePaintViewDelegate() = default;
    // After every gesture (at the release), after setImage, and after paste, delete and the
    // commit of a floating selection.
    virtual void paintViewImageDidChange(CorePaintView* paintView) { (void)paintView; }
    // When the canvas takes the keyboard focus.
    virtual void paintViewWillBecomeCurrent(CorePaintView* paintView) { (void)paintView; }
    virtual void paintViewToolWillChange(CorePaintView* paintView) { (void)paintView; }
    virtual void paintViewToolDidChange(CorePaintView* paintView) { (void)paintView; }
};
