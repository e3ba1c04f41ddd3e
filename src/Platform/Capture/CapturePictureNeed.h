#pragma once
// What one consumer of a camera's pictures needs of the next one, so that the camera decodes
// no more than someone will use: a preview drawn small needs a small picture, a recording the
// full one, and nobody needs a picture that would only be dropped. Plain value; any thread.
#include <QSize>

struct CapturePictureNeed {
    // The picture at the camera's full size (a recording), or one at least `minimumSize`
    // across and down (pixels; 0 x 0: any size).
    bool fullSize = true;
    QSize minimumSize;
    // Whether it would take a picture now (false: hidden, or still busy with the last one).
    bool wantsPicture = true;

    // What two consumers of one stream need together.
    CapturePictureNeed combinedWith(const CapturePictureNeed& other) const
    {
        return {fullSize || other.fullSize, minimumSize.expandedTo(other.minimumSize), wantsPicture || other.wantsPicture};
    }
    // Needs nothing: the start of a combination.
    static CapturePictureNeed none() { return {false, QSize(0, 0), false}; }
};
