#pragma once

#include <QList>
#include <QMessageBox>

#include "Prompter.h"

// Answers the console's message boxes in tests: records every box asked and answers from a
// queue, then with each box's default button (or Ok). Installed for its lifetime.
struct ScriptedPrompter : Prompter {
    QList<Box> asked;
    QList<QMessageBox::StandardButton> answers;

    ScriptedPrompter() { Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(nullptr); }
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    QMessageBox::StandardButton ask(const Box& box) override {
        asked.append(box);
        if (!answers.isEmpty()) {
            return answers.takeFirst();
        }
        return box.default_button != QMessageBox::NoButton ? box.default_button : QMessageBox::Ok;
    }

    // Titles and texts asked so far, in order.
    [[nodiscard]] QStringList titles() const {
        QStringList out;
        for (const Box& box : asked) out.append(box.title);
        return out;
    }
    [[nodiscard]] QStringList texts() const {
        QStringList out;
        for (const Box& box : asked) out.append(box.text);
        return out;
    }
};
