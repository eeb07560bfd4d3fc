/*
 * Turns each convenience call into a Box and hands it to whichever prompter is in force; the real
 * ask runs a modal QMessageBox. instance() returns the installed prompter if there is one,
 * otherwise a MessageBoxPrompter built on first use. install keeps a raw pointer only, so an
 * installer must put back nullptr before its prompter is destroyed.
 */
#include "Prompter.h"

#include <QIcon>

#include "TarvexWidgets/WidgetUtilities.h"

namespace {
Prompter* installed = nullptr;
}

bool Prompter::question(QWidget* parent, const QString& title, const QString& text) {
    // Anything other than Yes, including No, Escape or closing the box, counts as false.
    return ask({parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No}) == QMessageBox::Yes;
}

void Prompter::warning(QWidget* parent, const QString& title, const QString& text) {
    ask({parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

void Prompter::information(QWidget* parent, const QString& title, const QString& text) {
    ask({parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

void Prompter::critical(QWidget* parent, const QString& title, const QString& text) {
    ask({parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

Prompter& Prompter::instance() {
    static MessageBoxPrompter real;
    // The real prompter is created only on first use and lives until the program exits.
    return installed != nullptr ? *installed : real;
}

void Prompter::install(Prompter* prompter) {
    installed = prompter;
}

QMessageBox::StandardButton MessageBoxPrompter::ask(const Box& box) {
    QMessageBox message(box.icon, box.title, box.text, box.buttons, box.parent);
    message.setWindowIcon(widget_utilities::tarvex_icon());
    // What a box says (an address, a port, a reply) can be selected and copied.
    message.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With NoButton, QMessageBox picks its own default.
    if (box.default_button != QMessageBox::NoButton) {
        message.setDefaultButton(box.default_button);
    }
    // exec() returns an int, which is the StandardButton that was pressed.
    return static_cast<QMessageBox::StandardButton>(message.exec());
}
