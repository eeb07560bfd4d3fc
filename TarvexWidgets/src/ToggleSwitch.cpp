/*
 * A checkable switch painted by hand: a rounded track and a round handle at a horizontal offset.
 * The state's text is drawn inside the handle when the handle is the larger of the two, and
 * centred on the track otherwise. paintEvent reads the handle offset and the track and handle
 * colours from fields. A programmatic setChecked snaps these fields to the new state through
 * checkStateSet, while a click (via nextCheckState) or setCheckedAnimated slides them with a
 * parallel property animation that emits finished at its end. updateTheme fills the per-state
 * colour triples from the application palette.
 */
#include "TarvexWidgets/ToggleSwitch.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <algorithm>
#include <utility>

namespace {
// A larger handle sits on a half-opaque track; a larger track is drawn fully opaque.
constexpr double handle_larger_track_opacity = 0.5;
constexpr double track_larger_track_opacity = 1.0;
constexpr double disabled_opacity_factor = 0.8;
constexpr double text_width_factor = 1.2;

// Keeps the wider of the two texts measured in the application font at this pixel size, so the
// switch has room for either state's text.
int widest_text(const QString& a, const QString& b, int pixel_size) {
    QFont font = QApplication::font();
    font.setPixelSize(pixel_size);
    const QFontMetrics metrics(font);
    return std::max(metrics.horizontalAdvance(a), metrics.horizontalAdvance(b));
}
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent, ToggleSwitchOptions options)
    : QAbstractButton(parent),
      track_radius_(options.track_radius),
      handle_radius_(options.handle_radius),
      true_text_(std::move(options.true_text)),
      false_text_(std::move(options.false_text)),
      margin_(std::max(0, handle_radius_ - track_radius_)),
      base_offset_(std::max(handle_radius_, track_radius_)),
      text_length_(widest_text(true_text_, false_text_, track_radius_) + 2),
      offset_(base_offset_) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A new switch shows the dark-theme colours until its owner names the actual theme.
    updateTheme(u"dark");
    // This runs after updateTheme, so a snap caused by a checked start finds the colours filled.
    // The offset it computes uses the width before layout, which resizeEvent corrects.
    setChecked(options.checked);
}

ToggleSwitch::~ToggleSwitch() = default;

void ToggleSwitch::setCheckedAnimated(bool checked) {
    {
        // The rollback holds slide_on_change_ true only for this setChecked, so checkStateSet
        // skips the snap and the slide below starts from where the handle is.
        const QScopedValueRollback slide(slide_on_change_, true);
        setChecked(checked);
    }
    stateChangeAnimation();
}

void ToggleSwitch::updateTheme(QStringView theme) {
    const QPalette palette = QApplication::palette();
    const auto colour = [&](QPalette::ColorRole role) {
        return palette.color(QPalette::Active, role);
    };
    // Any theme name other than "light" gets the dark choices.
    const bool light = theme == u"light";
    const QColor unchecked_track = colour(light ? QPalette::Dark : QPalette::Shadow);
    // Each triple is the track, the handle, then a third colour. With a larger handle, both track
    // and handle take the highlight when checked; otherwise the handle takes the highlighted text
    // over a highlighted track.
    if (handleLarger()) {
        checked_colours_ = {colour(QPalette::Highlight), colour(QPalette::Highlight),
                            colour(QPalette::HighlightedText)};
        unchecked_colours_ = {unchecked_track, colour(QPalette::Text), colour(QPalette::Dark)};
        track_opacity_ = handle_larger_track_opacity;
    } else {
        checked_colours_ = {colour(QPalette::Highlight), colour(QPalette::HighlightedText),
                            colour(light ? QPalette::BrightText : QPalette::Dark)};
        unchecked_colours_ = {unchecked_track, colour(QPalette::Text), colour(QPalette::Text)};
        track_opacity_ = track_larger_track_opacity;
    }
    // The current state's colours are applied at once, with no animation.
    const StateColours& now = stateColours(isChecked());
    setTrackColour(now.track);
    setHandleColour(now.handle);
}

QSize ToggleSwitch::sizeHint() const {
    // Track 10 and handle 14 give 48 by 28. Track 10, handle 6 and a 28 px text (text_length_ 30)
    // give 40 + 0 + 36 = 76 by 20.
    const int height = 2 * track_radius_ + 2 * margin_;
    if (handleLarger()) {
        return {4 * track_radius_ + 2 * margin_, height};
    }
    const double width = 4 * track_radius_ + 2 * margin_ + text_width_factor * text_length_;
    return {static_cast<int>(width), height};
}

void ToggleSwitch::setOffset(int offset) {
    offset_ = offset;
    update();
}

void ToggleSwitch::setTrackColour(const QColor& colour) {
    track_colour_ = colour;
    update();
}

void ToggleSwitch::setHandleColour(const QColor& colour) {
    handle_colour_ = colour;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QColor track_brush = track_colour_;
    QColor handle_brush = handle_colour_;
    QColor text_colour = textColour();
    double track_opacity = track_opacity_;
    // Disabled palette colours replace both states' colours, so only the handle's place and the
    // text tell a disabled switch's state.
    if (!isEnabled()) {
        const QColor shadow = palette().color(QPalette::Disabled, QPalette::Shadow);
        const QColor mid = palette().color(QPalette::Disabled, QPalette::Mid);
        track_brush = shadow;
        handle_brush = mid;
        text_colour = handleLarger() ? shadow : mid;
        track_opacity *= disabled_opacity_factor;
    }
    // Neutral: no state to tell, so no text, and the handle waits in the middle.
    const QString text = neutral_ ? QString() : (isChecked() ? true_text_ : false_text_);
    const int handle_x = neutral_ ? width() / 2 : offset_;

    painter.setOpacity(track_opacity);
    painter.setBrush(track_brush);
    painter.drawRoundedRect(QRectF(margin_, margin_, width() - 2 * margin_, height() - 2 * margin_),
                            track_radius_, track_radius_);
    painter.setOpacity(1.0);

    if (!handleLarger()) {
        QFont font = this->font();
        font.setPixelSize(track_radius_);
        painter.setFont(font);
        painter.setPen(text_colour);
        // The text box is as wide as the widest text and centred across the switch. It is as tall
        // as the track and centred on base_offset_, the vertical middle, since the height is twice
        // base_offset_.
        painter.drawText(QRectF((width() - text_length_) / 2.0, base_offset_ - track_radius_,
                                text_length_, 2 * track_radius_),
                         Qt::AlignCenter, text);
        painter.setPen(Qt::NoPen);
    }

    const QRectF handle(handle_x - handle_radius_, base_offset_ - handle_radius_,
                        2 * handle_radius_, 2 * handle_radius_);
    painter.setBrush(handle_brush);
    painter.drawEllipse(handle);

    if (handleLarger()) {
        QFont font = this->font();
        font.setPixelSize(handle_radius_);
        painter.setFont(font);
        painter.setPen(text_colour);
        painter.drawText(handle, Qt::AlignCenter, text);
    }

    if (hasFocus()) {
        drawFocusRing(painter);
    }
}

void ToggleSwitch::drawFocusRing(QPainter& painter) const {
    // Around the whole switch, inside its bounds (the size is the switch's own), in the
    // highlight colour: it stands out from the window in both themes, whatever the state.
    const QColor ring = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    constexpr qreal width = 2.0;
    // Inset by half the pen width so the 2 px stroke stays inside the widget; a 48 by 28 switch
    // gets a 46 by 26 ring of radius 13, fully round at the ends.
    const QRectF bounds = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const qreal radius = bounds.height() / 2;
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, width));
    painter.drawRoundedRect(bounds, radius, radius);
}

void ToggleSwitch::setNeutral(bool neutral) {
    if (neutral != neutral_) {
        neutral_ = neutral;
        update();
    }
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Repaints so the focus ring appears, and in focusOutEvent disappears.
    update();
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void ToggleSwitch::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // endOffset depends on the width, so the handle is placed again whenever the width changes,
    // including the first layout.
    setOffset(endOffset(isChecked()));
}

// Qt calls this after every programmatic setChecked, never for a user toggle.
void ToggleSwitch::checkStateSet() {
    QAbstractButton::checkStateSet();
    // slide_on_change_ is true only inside setCheckedAnimated, which starts its own slide.
    if (!slide_on_change_) {
        snapToState();
    }
}

// Qt calls this for a click or a keyboard activation, before it emits clicked.
void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    // The base class has already flipped the state, so isChecked gives the state the slide heads
    // for.
    stateChangeAnimation();
}

int ToggleSwitch::endOffset(bool checked) const {
    // On a 48 px switch with base offset 14, checked gives 34 and unchecked 14.
    return checked ? width() - base_offset_ : base_offset_;
}

const ToggleSwitch::StateColours& ToggleSwitch::stateColours(bool checked) const {
    return checked ? checked_colours_ : unchecked_colours_;
}

// A snap also cancels a slide still under way: otherwise the old animation would drag the
// handle away from the state just set and report a finish nobody asked for.
void ToggleSwitch::snapToState() {
    stopAnimation();
    const StateColours& now = stateColours(isChecked());
    setOffset(endOffset(isChecked()));
    setTrackColour(now.track);
    setHandleColour(now.handle);
}

void ToggleSwitch::stopAnimation() {
    if (animation_) {
        // Disconnecting first keeps the stopped group's finished handler from clearing animation_
        // or emitting finished.
        animation_->disconnect(this);
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
}

void ToggleSwitch::stateChangeAnimation() {
    const bool checked = isChecked();
    // The colours always start from the opposite state's full colours, while the offset starts
    // wherever the handle is.
    const StateColours& from = stateColours(!checked);
    const StateColours& to = stateColours(checked);

    // The handle starts where it is, so a second toggle mid-slide turns it round smoothly.
    const int start_offset = offset_;
    stopAnimation();

    // Parented to the switch, so a group still running is destroyed with it.
    auto* group = new QParallelAnimationGroup(this);
    const auto add = [&](const char* property, const QVariant& start, const QVariant& end) {
        auto* animation = new QPropertyAnimation(this, property, group);
        animation->setDuration(animation_duration_ms);
        animation->setStartValue(start);
        animation->setEndValue(end);
        group->addAnimation(animation);
    };
    add("offset", start_offset, endOffset(checked));
    add("track_colour", from.track, to.track);
    add("handle_colour", from.handle, to.handle);

    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // Only forgets the group while it is still the current one.
        if (animation_ == group) {
            animation_ = nullptr;
        }
        // Deleted later: we are inside the group's own finished signal.
        group->deleteLater();
        // Reports the state the slide ended in.
        Q_EMIT finished(isChecked());
    });
    animation_ = group;
    group->start();
}
