#pragma once

#include <QString>
#include <QWidget>

class QLayout;
class QParallelAnimationGroup;
class QScrollArea;
class QToolButton;

// A collapsible section: a flat header button with an arrow and a title, and a content area
// that unfolds and folds by animating the heights. It starts folded.
class Spoiler : public QWidget {
    Q_OBJECT

public:
    explicit Spoiler(const QString& title = {}, int animation_duration_ms = 200,
                     QWidget* parent = nullptr);

    // Installs the filled content layout. Call once, before the section is first opened: the
    // unfolded height is measured here and not again.
    void setContentLayout(QLayout* layout);

    [[nodiscard]] QToolButton* toggleButton() const { return toggle_button_; }
    [[nodiscard]] QScrollArea* contentArea() const { return content_area_; }

private:
    void toggle(bool checked);

    int animation_duration_ms_;
    QToolButton* toggle_button_;
    QScrollArea* content_area_;
    QParallelAnimationGroup* toggle_animation_;
};
