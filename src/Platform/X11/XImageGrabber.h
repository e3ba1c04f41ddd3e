#pragma once
// Copies rectangles of a drawable (the root window) into QImages through MIT-SHM,
// falling back to XGetImage when shared memory is not available (remote display, no
// extension, failed attach). One grabber per connection and thread; it keeps its shared
// segment between grabs of the same size. Owns the segment; the caller owns the Display.
#include <QImage>
#include <QRect>

typedef struct _XDisplay Display;
struct _XImage;

class XImageGrabber {
public:
    // allowSharedMemory false forces the XGetImage path.
    explicit XImageGrabber(Display* display, bool allowSharedMemory = true);
    ~XImageGrabber();
    XImageGrabber(const XImageGrabber&) = delete;
    XImageGrabber& operator=(const XImageGrabber&) = delete;

    // `rect` in the drawable's pixels; must lie inside it. Null image on failure.
    // Format_RGB32 for depth 24, Format_ARGB32 for depth 32.
    QImage grab(unsigned long drawable, const QRect& rect);
    // The same into *target: its pixels are overwritten in place when it has the size and
    // format and is held nowhere else, else it becomes a new image. False (target left as it
    // was) on failure.
    bool grabInto(unsigned long drawable, const QRect& rect, QImage* target);
    bool usesSharedMemory() const { return m_useShm; }

    // Converts an XImage of any layout to a QImage (a deep copy).
    static QImage toQImage(_XImage* image, int depth);
    // The same into *target, reusing its buffer as grabInto does.
    static bool copyInto(_XImage* image, int depth, QImage* target);

private:
    bool ensureSegment(const QSize& size);
    void releaseSegment();

    Display* m_display;
    bool m_useShm = false;
    struct Segment;
    Segment* m_segment = nullptr;
};
