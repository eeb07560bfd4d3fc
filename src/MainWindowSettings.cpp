// The main window's settings and its update check.
#include <QPoint>
#include <QRect>
#include <QSettings>

#include "HalvorinVersion.h"
#include "LoggingFunctions.h"
#include "MainWindow.h"
#include "MeasurePresenter.h"
#include "MenuBarPresenter.h"
#include "SpectralCalPresenter.h"
#include "StatusBarView.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "TarvexWidgets/WindowPlacement.h"
#include "ToolBarPresenter.h"
#include "UpdateCheck.h"
#include "ZerothOrderPresenter.h"

namespace {

const QString GROUP = QStringLiteral("src.MainWindow");

// A stored value of the expected type, or the default: a value of another type (a store edited
// by hand, or written by something else) counts as absent.
template <typename T>
T storedOr(const QSettings& settings, const QString& key, const T& fallback) {
    const QVariant value = settings.value(key);
    if (value.metaType() == QMetaType::fromType<T>()) {
        return value.value<T>();
    }
    return fallback;
}

}  // namespace

void MainWindow::readWindowConfig() {
    log_message(lcMainWindow(), QStringLiteral("Loading configuration"));
    QSettings settings;
    settings.beginGroup(GROUP);
    theme_ = settings.value(QStringLiteral("theme")).toString();
    setTheme();
    const QPoint centred = widget_utilities::find_centred_position(*this);
    QPoint position = storedOr(settings, QStringLiteral("pos"), centred);
    QSize size = storedOr(settings, QStringLiteral("geometry"), QRect()).size();
    if (size.isEmpty()) {
        size = sizeHint();
    }
    if (!widget_utilities::reachable(position, size)) {
        position = centred;
    }
    // Whatever was stored (on another monitor, at another scale, or by hand), the window opens
    // on the screen's free area and no larger than it.
    widget_utilities::place_window(*this, position, size);
    if (settings.value(QStringLiteral("maximised"), 0).toInt() != 0) {
        showMaximized();
    } else {
        show();
    }
    settings.endGroup();
    if (menu_bar_presenter->readMenuConfig()) {
        checkForUpdatesAtStart();
    }
    scan_tool_bar_presenter->readToolBarConfig();
    measure_presenter->readConfig();
    log_message(lcMainWindow(), QStringLiteral("Configuration loaded"));
}

void MainWindow::writeWindowConfig() {
    log_message(lcMainWindow(), QStringLiteral("Writing configuration"));
    {
        QSettings settings;
        settings.beginGroup(GROUP);
        settings.setValue(QStringLiteral("maximised"), isMaximized() ? 1 : 0);
        settings.setValue(QStringLiteral("pos"), pos());
        settings.setValue(QStringLiteral("geometry"), geometry());
        settings.setValue(QStringLiteral("theme"), theme_);
        settings.endGroup();
    }
    menu_bar_presenter->writeMenuConfig();
    scan_tool_bar_presenter->writeToolBarConfig();
    measure_presenter->writeConfig();
    spectral_cal_presenter->writeDialogSettings();
    zeroth_cal_presenter->writeDialogSettings();
    log_message(lcMainWindow(), QStringLiteral("Configuration written"));
}

void MainWindow::checkForUpdates() {
    // A check asked for now makes one still running from the start-up moot.
    qDeleteAll(findChildren<update_check::UpdateFetch*>(Qt::FindDirectChildrenOnly));
    log_message(lcMainWindow(), QStringLiteral("Checking for updates"));
    try {
        reportUpdateFinding(update_check::fetch(update_check::updateUrl()));
    } catch (const HalvorinError&) {
        // Whatever the server does or fails to do, or whatever it sends, is its failure, not the
        // program's: the status bar says so and the log keeps the why.
        log_traceback(lcMainWindow(), ErrorInfo::fromCurrentException());
        status_bar->updateError();
    }
}

// The same check without holding up the start: the window takes input while the server is
// asked, and the answer reaches the status bar when it comes (within the fetch's bound).
void MainWindow::checkForUpdatesAtStart() {
    log_message(lcMainWindow(), QStringLiteral("Checking for updates"));
    auto* fetch = new update_check::UpdateFetch(update_check::updateUrl(),
                                                update_check::fetchTimeout(), this);
    connect(fetch, &update_check::UpdateFetch::finished, this, [this, fetch] {
        fetch->deleteLater();
        try {
            reportUpdateFinding(fetch->body());
        } catch (...) {
            log_traceback(lcMainWindow(), ErrorInfo::fromCurrentException());
            status_bar->updateError();
        }
    });
    fetch->start();
}

void MainWindow::reportUpdateFinding(const QByteArray& body) {
    const update_check::Finding finding = update_check::assess(body, halvorinVersion());
    switch (finding.kind) {
        case update_check::Finding::Kind::UpdateAvailable:
            log_message(lcMainWindow(), QStringLiteral("Update found"));
            status_bar->updateAvailable(finding.version);
            break;
        case update_check::Finding::Kind::NoUpdate:
            log_message(lcMainWindow(), QStringLiteral("No update found"));
            status_bar->noUpdateAvailable();
            break;
        case update_check::Finding::Kind::NotAVersion:
            status_bar->updateError();
            break;
    }
}
