#pragma once

// QCustomPlot's header, for a project built with QT_NO_KEYWORDS. The header declares its signals
// under `signals:` and loops with `foreach`, keywords that definition switches off; they are lent
// to it for the length of the include and taken back, so that our own code keeps to Q_SIGNALS,
// Q_SLOTS and Q_EMIT. Include this instead of <qcustomplot.h>.
#if defined(QT_NO_KEYWORDS) && !defined(QCUSTOMPLOT_H)
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
#else
#include <qcustomplot.h>
#endif
