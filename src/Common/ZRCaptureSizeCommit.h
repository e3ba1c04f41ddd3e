#pragma once
// What committing one capture-size field of the floating panel does: the pure arithmetic
// (minimum, display limit, aspect lock in double precision) apart from the fields that
// show it. Sizes in points. Any thread; no state.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <optional>

class ZRCaptureSizeCommit {
public:
    enum class Field { Width, Height };

    // The outcome of one commit.
    struct Result {
        // False only when the capture display is not there.
        bool answer = true;
        // New texts for the fields; none leaves a field as it is.
        std::optional<QString> widthText;
        std::optional<QString> heightText;
        // The value was below the minimum: the size warning is shown at the field.
        bool showSizeWarning = false;
        // The size handed to the recording controller (a side of 0 keeps its length).
        std::optional<std::pair<qint64, qint64>> captureRegionSize;
    };

    static constexpr qint64 kMinimumSide = 120;

    // `text`: what the field holds; text that does not read as a whole number counts as 0.
    // `captureRect`: the current capture rectangle; `displaySize`: the capture display's
    // frame size, none when the display is gone; `locked`: the aspect lock.
    static Result commit(Field field, const QString& text, const QRectF& captureRect,
                         const std::optional<QSizeF>& displaySize, bool locked);

    // The field's integer value: whole-number text, else 0.
    static qint64 integerValue(const QString& text);
};
