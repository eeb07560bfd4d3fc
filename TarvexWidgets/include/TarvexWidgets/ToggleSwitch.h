#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringView>

class QPainter;
class QParallelAnimationGroup;

struct ToggleSwitchOptions {
    bool checked = false;
    int track_radius = 10;  // half the track's height; also the pixel size of text on the track
    int handle_radius = 8;  // also the pixel size of text on the handle
    QString true_text{};    // shown while checked
    QString false_text{};   // shown while unchecked
};

// An on/off switch drawn as a rounded track with a round handle. Program changes through
// setChecked snap to the new state; user toggles and setCheckedAnimated slide the handle and
// sweep the colours over 150 ms, then emit finished. Colours come from the application palette
// through updateTheme.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int offset READ offset WRITE setOffset)
    Q_PROPERTY(QColor track_colour READ trackColour WRITE setTrackColour)
    Q_PROPERTY(QColor handle_colour READ handleColour WRITE setHandleColour)

public:
    static constexpr int animation_duration_ms = 150;

    // Usage: new ToggleSwitch(parent, {.checked = true, .handle_radius = 12, ...})
    explicit ToggleSwitch(QWidget* parent = nullptr, ToggleSwitchOptions options = {});
    ~ToggleSwitch() override;

    void setCheckedAnimated(bool checked);
    // Neutral: drawn with no state (handle in the middle, no text) while the state means
    // nothing yet, such as before anything is connected; the checked state is kept.
    void setNeutral(bool neutral);
    [[nodiscard]] bool isNeutral() const { return neutral_; }
    // "light" picks the light-theme colour rule, any other name the dark one.
    void updateTheme(QStringView theme);

    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] int offset() const { return offset_; }
    void setOffset(int offset);
    [[nodiscard]] QColor trackColour() const { return track_colour_; }
    void setTrackColour(const QColor& colour);
    [[nodiscard]] QColor handleColour() const { return handle_colour_; }
    void setHandleColour(const QColor& colour);

    // The current state's colours from the table, not the animated ones.
    [[nodiscard]] QColor textColour() const { return stateColours(isChecked()).text; }
    [[nodiscard]] double trackOpacity() const { return track_opacity_; }
    [[nodiscard]] int textLength() const { return text_length_; }

Q_SIGNALS:
    void finished(bool checked);

protected:
    // With the keyboard focus, a ring in the palette's highlight colour around the switch.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    struct StateColours {
        QColor track;
        QColor handle;
        QColor text;
    };

    [[nodiscard]] bool handleLarger() const { return handle_radius_ > track_radius_; }
    [[nodiscard]] int endOffset(bool checked) const;
    [[nodiscard]] const StateColours& stateColours(bool checked) const;
    void snapToState();
    void drawFocusRing(QPainter& painter) const;
    void stopAnimation();
    void stateChangeAnimation();

    int track_radius_;
    int handle_radius_;
    QString true_text_;
    QString false_text_;
    int margin_;
    int base_offset_;
    int text_length_;

    int offset_;
    QColor track_colour_{Qt::black};
    QColor handle_colour_{Qt::black};

    StateColours checked_colours_;
    StateColours unchecked_colours_;
    double track_opacity_ = 1.0;

    QPointer<QParallelAnimationGroup> animation_;
    // Set while setCheckedAnimated hands the change to the base class, whose checkStateSet
    // would otherwise snap the handle to the end before the slide could start.
    bool slide_on_change_ = false;
    bool neutral_ = false;
};
