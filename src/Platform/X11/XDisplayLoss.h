#pragma once
// The X server going away (closed, crashed, the session ended) must not end the process from
// inside Xlib, which by default prints two lines and exits: a recording in progress still has
// its file to finish. watch() makes a connection survive the loss (its requests then fail) and
// ZRDisplayConnectionLostNotification is posted once on the main queue. Any thread may call
// watch() for the connection it opened; lost() may be read anywhere.
typedef struct _XDisplay Display;

namespace XDisplayLoss {
void watch(Display* display);
bool lost();
} // namespace XDisplayLoss
