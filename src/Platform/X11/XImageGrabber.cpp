/*
 * Fetches a rectangle of pixels from the X server and converts it to a QImage. grabInto does the
 * work: it gets a shared segment of the right size from ensureSegment, has the server write into
 * it, and lets copyInto move the pixels out before the next grab overwrites them. The first
 * failure on that path releases the segment and clears m_useShm for good, so this and later grabs
 * go through XGetImage.
 */
#include "XImageGrabber.h"

#include "Platform/Foundation/Log.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

// info.shmaddr and image->data point at the same mapping. m_segment is set only after each setup
// step has succeeded, so a non-null one is complete.
struct XImageGrabber::Segment {
    XShmSegmentInfo info {};
    XImage* image = nullptr;
    QSize size;
};

XImageGrabber::XImageGrabber(Display* display, bool allowSharedMemory)
    : m_display(display)
{
    // The display is tested before the query, so a null one leaves shared memory off and makes
    // grabInto return false.
    m_useShm = allowSharedMemory && display && XShmQueryExtension(display);
}

XImageGrabber::~XImageGrabber()
{
    releaseSegment();
}

// The server is told to detach first, and the sync waits until it has done so; only then are the
// image header and our own mapping given up.
void XImageGrabber::releaseSegment()
{
    if (!m_segment)
        return;
    XShmDetach(m_display, &m_segment->info);
    XSync(m_display, False);
    if (m_segment->image)
        XDestroyImage(m_segment->image);
    shmdt(m_segment->info.shmaddr);
    delete m_segment;
    m_segment = nullptr;
}

// The size must match exactly, so callers that alternate between two sizes rebuild the segment
// each time. On failure whatever was built so far is undone and m_segment stays null.
bool XImageGrabber::ensureSegment(const QSize& size)
{
    if (m_segment && m_segment->size == size)
        return true;
    releaseSegment();
    const int screen = DefaultScreen(m_display);
    auto* segment = new Segment;
    segment->size = size;
    segment->image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen),
                                     ZPixmap, nullptr, &segment->info, size.width(), size.height());
    if (!segment->image) {
        delete segment;
        return false;
    }
    // The image is created first, without data, because only then is bytes_per_line known, padding
    // included. A 1920x1080 image with 7680 bytes per line needs 8,294,400 bytes.
    segment->info.shmid = shmget(IPC_PRIVATE, size_t(segment->image->bytes_per_line) * size.height(), IPC_CREAT | 0600);
    if (segment->info.shmid < 0) {
        XDestroyImage(segment->image);
        delete segment;
        return false;
    }
    segment->info.shmaddr = segment->image->data = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
    // Marked for removal now: the kernel frees it when both sides have detached, even after a crash.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    // shmat reports failure as -1, not null, and that value is already in image->data; it is
    // cleared before the image is destroyed.
    if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
        segment->image->data = nullptr;
        XDestroyImage(segment->image);
        delete segment;
        return false;
    }
    segment->info.readOnly = False;
    if (!XShmAttach(m_display, &segment->info)) {
        shmdt(segment->info.shmaddr);
        segment->image->data = nullptr;
        XDestroyImage(segment->image);
        delete segment;
        return false;
    }
    m_segment = segment;
    return true;
}

QImage XImageGrabber::grab(unsigned long drawable, const QRect& rect)
{
    QImage image;
    return grabInto(drawable, rect, &image) ? image : QImage();
}

bool XImageGrabber::grabInto(unsigned long drawable, const QRect& rect, QImage* target)
{
    if (!m_display || rect.isEmpty())
        return false;
    const int depth = DefaultDepth(m_display, DefaultScreen(m_display));
    if (m_useShm) {
        // XShmGetImage takes width and height from the image rather than from arguments, which is
        // why the segment has to fit the rectangle exactly.
        if (ensureSegment(rect.size())
            && XShmGetImage(m_display, drawable, m_segment->image, rect.x(), rect.y(), AllPlanes))
            return copyInto(m_segment->image, depth, target);
        // An attach refused by a remote server shows up here; plain requests still work.
        zrLog("%s  shared-memory grab failed, using XGetImage", __func__);
        releaseSegment();
        m_useShm = false;
    }
    XImage* image = XGetImage(m_display, drawable, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()),
                              AllPlanes, ZPixmap);
    if (!image) {
        zrLog("%s  XGetImage of %dx%d+%d+%d failed", __func__, rect.width(), rect.height(), rect.x(), rect.y());
        return false;
    }
    const bool copied = copyInto(image, depth, target);
    XDestroyImage(image);
    return copied;
}

QImage XImageGrabber::toQImage(XImage* image, int depth)
{
    QImage result;
    return copyInto(image, depth, &result) ? result : QImage();
}

// Picks between a fast path for 32-bit pixels already laid out as QRgb and a general path that
// reads each colour through its mask. Returns false only when the target image could not be
// allocated.
bool XImageGrabber::copyInto(XImage* image, int depth, QImage* target)
{
    const QImage::Format format = depth == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QSize size(image->width, image->height);
    // isDetached: writing into a buffer another holder still draws would change its picture.
    if (target->size() != size || target->format() != format || !target->isDetached())
        *target = QImage(size, format);
    if (target->isNull())
        return false;
    QImage& result = *target;
    const bool native = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff && image->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
    if (native) {
        const size_t rowBytes = size_t(image->width) * 4;
        // Goes row by row because the X image's bytes_per_line may differ from the QImage's.
        for (int y = 0; y < image->height; ++y) {
            auto* dst = reinterpret_cast<quint32*>(result.scanLine(y));
            const char* row = image->data + size_t(y) * image->bytes_per_line;
            if (depth == 32) {
                std::memcpy(dst, row, rowBytes);
                continue;
            }
            // One pass that copies and makes the pixels opaque (a 4K display is 33 MB).
            const auto* src = reinterpret_cast<const quint32*>(row);
            for (int x = 0; x < image->width; ++x)
                dst[x] = src[x] | 0xff000000u;
        }
        return true;
    }
    // Any other layout (16-bit, swapped bytes): slow but exact per-pixel path.
    auto shiftOf = [](unsigned long mask) { int s = 0; while (mask && !(mask & 1)) { mask >>= 1; ++s; } return s; };
    // An empty mask yields 1, so the scaling below never divides by zero.
    auto maxOf = [](unsigned long mask) { while (mask && !(mask & 1)) mask >>= 1; return mask ? mask : 1; };
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    const unsigned long rm = maxOf(image->red_mask), gm = maxOf(image->green_mask), bm = maxOf(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Each channel is shifted down and stretched to 0..255. With a red mask of 0xf800 the
            // shift is 11 and the maximum 31, so pixel 0x8410 has red 16, which becomes 16 * 255 /
            // 31 = 131.
            dst[x] = qRgb(int(((p & image->red_mask) >> rs) * 255 / rm), int(((p & image->green_mask) >> gs) * 255 / gm),
                          int(((p & image->blue_mask) >> bs) * 255 / bm));
        }
    }
    return true;
}
