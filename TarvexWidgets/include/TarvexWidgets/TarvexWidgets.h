#pragma once

// Every widget class of the toolkit and the theme operations. The icon table and the widget
// utilities are reached through their own headers, DefaultIcons.h and WidgetUtilities.h.
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/ErrorDialog.h"
#include "TarvexWidgets/IconWidget.h"
#include "TarvexWidgets/Spoiler.h"
#include "TarvexWidgets/StatusBarSeparator.h"
#include "TarvexWidgets/ToggleSwitch.h"
