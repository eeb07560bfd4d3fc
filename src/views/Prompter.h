#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every modal question and message box of the console goes through here, so that tests answer
// them without a real dialog. The box is built the same way whoever answers it (`describe`),
// and only the answering is swapped.
//
// Threads: user-interface thread only.
class Prompter {
public:
    // What the user is asked or told. `buttons` and `default_button` follow QMessageBox.
    struct Box {
        QWidget* parent = nullptr;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    };

    virtual ~Prompter() = default;

    // Shows the box modally and returns the button pressed (Escape or closing gives the
    // box's escape button, as QMessageBox does).
    virtual QMessageBox::StandardButton ask(const Box& box) = 0;

    // Yes and No, No the default; true only for Yes.
    [[nodiscard]] bool question(QWidget* parent, const QString& title, const QString& text);
    // One OK button.
    void warning(QWidget* parent, const QString& title, const QString& text);
    void information(QWidget* parent, const QString& title, const QString& text);
    void critical(QWidget* parent, const QString& title, const QString& text);

    // The prompter in force: the real message boxes unless a test installed its own.
    [[nodiscard]] static Prompter& instance();
    // Installs `prompter` (not owned) until it is replaced; nullptr restores the real boxes.
    static void install(Prompter* prompter);
};

// The real thing: a QMessageBox with the application icon, run with exec().
class MessageBoxPrompter : public Prompter {
public:
    QMessageBox::StandardButton ask(const Box& box) override;
};
