#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QKeyEvent;
class QShowEvent;
class QPushButton;
class QTextEdit;

// A window with the text of one licence file: the program's own ("LICENSE.txt") or that of the
// software it is built with ("THIRD-PARTY-LICENSES.txt"). A top-level window of its own; closing
// it only hides it. The file is read once, at construction.
//
// A file that is missing, unreadable or not UTF-8 does not stop anything: the window then says
// that the license text could not be read, and names the file.
//
// Threads: user-interface thread only.
class LicenseDialog : public QWidget {
    Q_OBJECT

public:
    // Looks for the file in defaultSearchFolders().
    explicit LicenseDialog(bool third_party = false);
    LicenseDialog(bool third_party, const QStringList& search_folders);

    QTextEdit* const license_box;
    QPushButton* const close_button;

    [[nodiscard]] static QString licenseFileName(bool third_party);
    // The working directory, the folder of the executable, then the installed data folder: the
    // first holding the file is the one read. A program started from a desktop menu has some
    // unrelated working directory, and finds the files beside itself or where they are installed.
    [[nodiscard]] static QStringList defaultSearchFolders();
    // The file's text, or the message that says why it could not be read.
    [[nodiscard]] static QString loadLicense(
        bool third_party, const QStringList& search_folders = defaultSearchFolders());

protected:
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    // Each time it is brought up, the window opens centred over the window it was called from
    // (the active one, else the main window), on that window's screen and no larger than it.
    void showEvent(QShowEvent* event) override;
};
