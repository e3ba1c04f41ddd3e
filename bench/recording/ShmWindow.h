#pragma once
// A full-screen override-redirect X window backed by one XShm image that the
// caller draws into (32-bit XRGB) and puts on screen, whole or in part.
// One thread only: the one that created it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>

namespace zrbench {

class ShmWindow {
public:
    bool open()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            std::fprintf(stderr, "cannot open the X display\n");
            return false;
        }
        if (!XShmQueryExtension(m_display)) {
            std::fprintf(stderr, "the X server has no MIT-SHM\n");
            return false;
        }
        const int screen = DefaultScreen(m_display);
        m_width = DisplayWidth(m_display, screen);
        m_height = DisplayHeight(m_display, screen);
        Visual* visual = DefaultVisual(m_display, screen);
        const int depth = DefaultDepth(m_display, screen);
        if (depth != 24 && depth != 32) {
            std::fprintf(stderr, "screen depth %d is not 24 or 32\n", depth);
            return false;
        }

        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, screen);
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, m_width, m_height, 0, depth,
                                 InputOutput, visual, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, m_window);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);

        m_image = XShmCreateImage(m_display, visual, depth, ZPixmap, nullptr, &m_shm, m_width, m_height);
        if (!m_image || m_image->bits_per_pixel != 32) {
            std::fprintf(stderr, "cannot create a 32-bit shared image\n");
            return false;
        }
        m_shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_image->bytes_per_line) * m_height, IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            std::perror("shmget");
            return false;
        }
        void* address = shmat(m_shm.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            std::perror("shmat");
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            return false;
        }
        m_shm.shmaddr = m_image->data = static_cast<char*>(address);
        m_shm.readOnly = False;
        XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr); // freed once both sides detach
        return true;
    }

    ~ShmWindow()
    {
        if (!m_display)
            return;
        if (m_image) {
            if (m_shm.shmaddr) {
                XShmDetach(m_display, &m_shm);
                XSync(m_display, False);
            }
            m_image->data = nullptr; // the segment is not the image's to free
            XDestroyImage(m_image);
            if (m_shm.shmaddr)
                shmdt(m_shm.shmaddr);
        }
        if (m_window)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_image->bytes_per_line; }
    uint8_t* pixels() { return reinterpret_cast<uint8_t*>(m_image->data); }

    // Puts a rectangle of the image on screen and waits until the server has drawn it,
    // so the caller's clock reading after this call is when the pixels became visible.
    void put(int x, int y, int w, int h)
    {
        XShmPutImage(m_display, m_window, m_gc, m_image, x, y, x, y, w, h, False);
        XSync(m_display, False);
    }
    void putAll() { put(0, 0, m_width, m_height); }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    int m_width = 0;
    int m_height = 0;
};

} // namespace zrbench
