/*
 * A QFrame drawn as a single vertical line.
 */
#include "TarvexWidgets/StatusBarSeparator.h"

StatusBarSeparator::StatusBarSeparator(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::VLine);
}
