#pragma once
// The X window behind a top-level QWidget, ready for requests on the framework's own
// connection. Qt talks to the server on a connection of its own; a window it has just
// created may not exist yet for another client, so the first use waits for Qt's requests
// to be processed. Main thread only.
class QWidget;

namespace XQtWindow {
// The widget's top-level X window, created when missing; 0 without X or a widget.
unsigned long nativeWindow(QWidget* widget);
// Waits until the server has processed every request Qt has sent so far.
void syncQtConnection();
} // namespace XQtWindow
