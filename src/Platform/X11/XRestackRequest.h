#pragma once
// Asks the window manager to restack one of our top-level windows as a pager would
// (_NET_RESTACK_WINDOW, source 2), which managers grant without the focus-stealing checks
// they apply to a client's own raise or lower. Without a manager the window is restacked
// directly. Main thread only; the caller owns the widget.
class QWidget;

namespace XRestackRequest {
// To the bottom of the manager's layer the window is in (for a window kept above others:
// still above every normal window, but under our windows of higher level).
void lowerInLayer(QWidget* widget);
} // namespace XRestackRequest
