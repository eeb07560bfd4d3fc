/*
 * A collapsible section: a checkable arrow button above a scroll area whose height starts at 0.
 * setContentLayout installs the content and fills in the start and end heights of three parallel
 * animations, and toggle runs the group forward to open and backward to close. The animations have
 * no values until setContentLayout has run.
 */
#include "TarvexWidgets/Spoiler.h"

#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>

Spoiler::Spoiler(const QString& title, int animation_duration_ms, QWidget* parent)
    : QWidget(parent),
      animation_duration_ms_(animation_duration_ms),
      toggle_button_(new QToolButton(this)),
      content_area_(new QScrollArea(this)),
      toggle_animation_(new QParallelAnimationGroup(this)) {
    toggle_button_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    toggle_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_button_->setArrowType(Qt::RightArrow);
    toggle_button_->setText(title);
    toggle_button_->setCheckable(true);
    toggle_button_->setChecked(false);
    toggle_button_->setCursor(Qt::PointingHandCursor);

    // A fixed vertical policy, with both bounds at 0, keeps the content hidden until an animation
    // raises the maximum.
    content_area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_area_->setMinimumHeight(0);
    content_area_->setMaximumHeight(0);

    // The spoiler's own bounds pin its height for the surrounding layout while the content
    // area's maximum lets the content show; the last animation must stay the content area's.
    toggle_animation_->addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    toggle_animation_->addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    toggle_animation_->addAnimation(new QPropertyAnimation(content_area_, "maximumHeight"));

    auto* layout = new QGridLayout(this);
    layout->setVerticalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle_button_, 0, 0, 1, 1, Qt::AlignLeft);
    // The content row spans three columns under the button, which sits left-aligned in the first.
    layout->addWidget(content_area_, 1, 0, 1, 3);

    connect(toggle_button_, &QToolButton::clicked, this, &Spoiler::toggle);
}

void Spoiler::setContentLayout(QLayout* layout) {
    content_area_->setLayout(layout);
    // While collapsed, the content area's maximum is 0, so this is the height of the button row
    // alone. A hint of 24 with a 180-high layout makes the spoiler run from 24 to 204.
    const int collapsed_height = sizeHint().height() - content_area_->maximumHeight();
    const int content_height = layout->sizeHint().height();
    // Every animation but the last drives the spoiler's own minimum and maximum height, so both
    // bounds move together and the surrounding layout gives it exactly the animated height.
    for (int i = 0; i < toggle_animation_->animationCount() - 1; ++i) {
        auto* animation = static_cast<QPropertyAnimation*>(toggle_animation_->animationAt(i));
        animation->setDuration(animation_duration_ms_);
        animation->setStartValue(collapsed_height);
        animation->setEndValue(collapsed_height + content_height);
    }
    auto* content_animation = static_cast<QPropertyAnimation*>(
        toggle_animation_->animationAt(toggle_animation_->animationCount() - 1));
    content_animation->setDuration(animation_duration_ms_);
    content_animation->setStartValue(0);
    content_animation->setEndValue(content_height);
}

// A click while the group runs only turns its direction, so it heads back from where it is.
void Spoiler::toggle(bool checked) {
    toggle_button_->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
    // Run backward, the group goes from its end values to its start values, closing the section.
    toggle_animation_->setDirection(checked ? QAbstractAnimation::Forward
                                            : QAbstractAnimation::Backward);
    toggle_animation_->start();
}
