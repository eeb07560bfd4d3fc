#pragma once

#include <QString>
#include <QWidget>

class QKeyEvent;
class QShowEvent;
class QLabel;
class QPushButton;
class QSvgWidget;

// The About window: the maker's logo beside the program's name, purpose, attribution and
// copyright, with buttons for the two licence windows. A top-level window of its own; closing it
// only hides it. A passive view: whoever owns it connects the licence buttons.
//
// Threads: user-interface thread only.
class AboutDialog : public QWidget {
    Q_OBJECT

public:
    // Chooses the logo by the application palette in force.
    AboutDialog();

    // Drawn keeping the drawing's aspect ratio, centred in whatever space the layout gives it.
    QSvgWidget* const svg_logo;
    QLabel* const title_text;
    // "Version 1.0.0" beside the name; hidden until setVersion gives it a number.
    QLabel* const version_text;
    QLabel* const about_text;
    QLabel* const attribution_text;
    QLabel* const copyright_text;
    QPushButton* const license_button;
    QPushButton* const third_party_button;
    QPushButton* const close_button;

    // The resource path of the logo shown: the blue drawing for a light palette, the white one
    // for a dark palette.
    [[nodiscard]] QString logoPath() const { return logo_path_; }

    [[nodiscard]] static QString attribution();

    // The program's version, shown beside its name; an empty text hides it.
    void setVersion(const QString& version);

public Q_SLOTS:
    // "light" loads the blue logo, "dark" the white one; any other name follows the palette.
    void updateTheme(const QString& theme);

protected:
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    // Each time it is brought up, the window opens centred over the window it was called from
    // (the active one, else the main window), on that window's screen and no larger than it.
    void showEvent(QShowEvent* event) override;

private:
    void loadLogo(const QString& path);

    QString logo_path_;
};
