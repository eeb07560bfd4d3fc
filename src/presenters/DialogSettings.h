#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <utility>

class QWidget;

// Where a calibration window stands between openings, kept in the settings group of the
// presenter that owns it under "maximised" (0 or 1), "pos" and "geometry" (of which only the
// size is read back). Both calibration windows keep theirs the same way.
//
// Threads: user-interface thread only.
class DialogSettings {
public:
    // `group` is the owning unit's dotted name, e.g. "src.presenters.ZerothOrderPresenter".
    explicit DialogSettings(QString group) : group_(std::move(group)) {}

    struct Stored {
        bool maximised = false;
        QPoint pos;
        QSize size;
    };

    // The stored values, each falling back on its own when absent or unreadable: not
    // maximised, the position that centres the window, and the window's minimum size.
    [[nodiscard]] Stored read(const QWidget& window) const;
    // Shows the window maximised, or at the stored size and position; centred instead when the
    // stored position lies on no screen any more. Either way the window, and its minimum size,
    // are first fitted to the free area of the screen it opens on.
    void restoreAndShow(QWidget& window) const;
    // A visible window writes where it stands. A hidden one keeps what was stored, so closing
    // twice or writing at exit never loses the place; only the geometry's origin follows the
    // window. A position of exactly (0, 0), which a window that was never placed reports, is
    // written as the centred position instead.
    void write(const QWidget& window) const;

    // The size a window takes when none is stored: its own minimum size, or what its layout
    // needs when that is larger.
    [[nodiscard]] static QSize fallbackSize(const QWidget& window);
    // Where a window of this size sits centred on the primary screen. The window's size hint
    // can be far from the size it opens with, and centring by the hint puts it off to one side.
    [[nodiscard]] static QPoint centredPosition(const QSize& size);

private:
    QString group_;
};
