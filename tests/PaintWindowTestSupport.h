#pragma once
// What the annotation window's test programs share: the desktop's windows with the real
// annotation window in place of its stand-in (the desktop factory does not make it yet: under
// openbox a borderless window the size of the monitor can rise over the panel).
#include "Common/ZRDesktopWindowFactory.h"
#include "Common/ZRPaintWindowController.h"

#include <memory>

namespace PaintTest {
class PaintWindowFactory : public ZRDesktopWindowFactory {
public:
    std::unique_ptr<ZRPaintWindowInterface> makePaintWindow(ZRRecordController*) override
    {
        return std::make_unique<ZRPaintWindowController>();
    }
    // Installs it as the shared window factory; false without an X display.
    static bool install()
    {
        if (!ZRDesktopWindowFactory::isAvailable())
            return false;
        ZRWindowFactory::install(std::make_unique<PaintWindowFactory>());
        return true;
    }
};
} // namespace PaintTest
