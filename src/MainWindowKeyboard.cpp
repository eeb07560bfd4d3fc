// The console by keyboard alone: the shortcuts that belong to the window as a whole and the Tab
// order through both tool bars. Shortcuts that belong to one view (the scan action's F5, the
// menu entries') are set by that view, so they show wherever the view shows its actions.
#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include "MainWindow.h"
#include "ToolBarView.h"

namespace {

// The controls of a tool bar in the order they stand, the buttons of its actions included:
// QToolBar makes those buttons unreachable by Tab, which leaves an action such as the scan's
// start/stop to the mouse.
QList<QWidget*> toolBarControls(QToolBar* bar) {
    QList<QWidget*> controls;
    for (QAction* action : bar->actions()) {
        QWidget* widget = bar->widgetForAction(action);
        if (widget == nullptr || action->isSeparator()) {
            continue;
        }
        if (qobject_cast<QToolButton*>(widget) != nullptr) {
            widget->setFocusPolicy(Qt::TabFocus);
        }
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            controls.append(widget);
        }
    }
    return controls;
}

}  // namespace

void MainWindow::connectKeyboard() {
    // Escape stops a running scan; while none runs it is left to whatever has the focus.
    auto* stop_scan = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop_scan->setEnabled(false);
    QAction* scan_action = scan_tool_bar->scan_action;
    connect(scan_action, &QAction::toggled, stop_scan, &QShortcut::setEnabled);
    connect(stop_scan, &QShortcut::activated, scan_action, [scan_action] {
        if (scan_action->isChecked()) {
            scan_action->trigger();
        }
    });

    // Ctrl+L as in a browser's address bar: straight to the wavelength, ready to be typed over.
    auto* go_to_wavelength = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    WavelengthSpinBox* wavelength = main_tool_bar->wavelength_spinbox;
    connect(go_to_wavelength, &QShortcut::activated, wavelength, [wavelength] {
        wavelength->setFocus(Qt::ShortcutFocusReason);
        wavelength->selectAll();
    });

    QList<QWidget*> chain = toolBarControls(main_tool_bar);
    chain.append(toolBarControls(scan_tool_bar));
    for (qsizetype i = 1; i < chain.size(); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}
