#pragma once
// Whether the X display named by $DISPLAY answers, so that the host can say so
// in one line instead of letting the toolkit abort when it does not.
bool displayIsReachable();
