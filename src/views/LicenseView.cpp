#include "LicenseView.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "TarvexWidgets/WindowPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPushButton>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTextEdit>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLicenseView, "src.views.LicenseView")

namespace {

// Far above any licence text; a larger file is not one, and reading it would stall the start.
constexpr qint64 maxLicenseBytes = 8 * 1024 * 1024;

QString unreadable(const QString& reason) {
    const QString text = QStringLiteral("The license text could not be read: ") + reason;
    // One line in the log, whatever the window shows.
    qCWarning(lcLicenseView).noquote() << QString(text).replace(u'\n', u' ');
    return text;
}

QString readLicenseFile(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    QFile file(path);
    if (file.size() > maxLicenseBytes) {
        return unreadable(QStringLiteral("%1 is larger than %2 MiB.")
                              .arg(native)
                              .arg(maxLicenseBytes / (1024 * 1024)));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(QStringLiteral("%1: %2.").arg(native, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return unreadable(QStringLiteral("%1: %2.").arg(native, file.errorString()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return unreadable(QStringLiteral("%1 is not UTF-8 text.").arg(native));
    }
    return text;
}

}  // namespace

LicenseDialog::LicenseDialog(bool third_party)
    : LicenseDialog(third_party, defaultSearchFolders()) {}

LicenseDialog::LicenseDialog(bool third_party, const QStringList& search_folders)
    : license_box(new QTextEdit(this)),
      close_button(new QPushButton(QStringLiteral("Close"), this)) {
    const QString kind =
        third_party ? QStringLiteral("Third Party License") : QStringLiteral("License");
    setWindowTitle(QStringLiteral("Tarvex %1 %2").arg(QCoreApplication::applicationName(), kind));
    setWindowIcon(widget_utilities::tarvex_icon());
    resize(550, 600);

    license_box->setReadOnly(true);
    // Plain text whatever it looks like: a licence that happens to open with something tag-like
    // must not be taken for HTML.
    license_box->setPlainText(loadLicense(third_party, search_folders));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(license_box);
    layout->addLayout(buttons);

    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

QString LicenseDialog::licenseFileName(bool third_party) {
    return third_party ? QStringLiteral("THIRD-PARTY-LICENSES.txt") : QStringLiteral("LICENSE.txt");
}

QStringList LicenseDialog::defaultSearchFolders() {
    QStringList folders{QDir::currentPath(), QCoreApplication::applicationDirPath()};
#ifdef HALVORIN_DATA_DIR
    folders.append(QStringLiteral(HALVORIN_DATA_DIR));
#endif
    folders.removeAll(QString());
    folders.removeDuplicates();
    return folders;
}

QString LicenseDialog::loadLicense(bool third_party, const QStringList& search_folders) {
    const QString name = licenseFileName(third_party);
    for (const QString& folder : search_folders) {
        if (folder.isEmpty()) {
            continue;
        }
        // The first file found is the one meant; a broken one is reported, not skipped, so the
        // user learns which file to mend.
        const QFileInfo info(QDir(folder), name);
        if (!info.exists()) {
            continue;
        }
        // A folder, a pipe or a device of that name is not read: a pipe would block the start.
        if (!info.isFile()) {
            return unreadable(QStringLiteral("%1 is not a file.")
                                  .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
        }
        return readLicenseFile(info.absoluteFilePath());
    }
    QString shown;
    for (const QString& folder : search_folders) {
        shown += QStringLiteral("\n") + QDir::toNativeSeparators(folder);
    }
    return unreadable(QStringLiteral("%1 was found in none of these folders:%2").arg(name, shown));
}

void LicenseDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LicenseDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        widget_utilities::centre_over(*this, widget_utilities::calling_window(*this));
    }
    QWidget::showEvent(event);
}
