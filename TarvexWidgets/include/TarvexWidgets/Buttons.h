#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QToolButton>

// Buttons that show an icon instead of a text. They know nothing of themes: owners hand them
// icons in the palette's ButtonText colour and new ones when the theme changes.

// A push button with one icon of a fixed square size.
class IconButton : public QPushButton {
    Q_OBJECT

public:
    explicit IconButton(const QIcon& icon = {}, int size = 15, QWidget* parent = nullptr);
    // The icon read from an image file or resource path.
    explicit IconButton(const QString& icon_path, int size = 15, QWidget* parent = nullptr);
};

// An IconButton whose icon side is the scale times the button's shorter side.
class AutoSizeIconButton : public IconButton {
    Q_OBJECT

public:
    // Throws std::invalid_argument "Scale must be a float between 0 and 1." for a scale
    // outside 0 to 1.
    explicit AutoSizeIconButton(const QIcon& icon = {}, double scale = 0.75,
                                QWidget* parent = nullptr);
    explicit AutoSizeIconButton(const QString& icon_path, double scale = 0.75,
                                QWidget* parent = nullptr);

    [[nodiscard]] double scale() const { return scale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitIcon();

    double scale_;
};

// A tool button that takes the room its layout gives it, at least the two dimensions, and
// reports the mouse entering (with the current tool tip) and leaving.
class ControlButton : public QToolButton {
    Q_OBJECT

public:
    explicit ControlButton(const QIcon& icon = {}, const QString& text = {}, int min_width = 50,
                           int min_height = 50, QWidget* parent = nullptr);

Q_SIGNALS:
    void mouse_enter(const QString& tip);
    void mouse_leave();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A ControlButton whose icon always fills three quarters of the button's shorter side.
class AutoSizeControlButton : public ControlButton {
    Q_OBJECT

public:
    static constexpr double scale = 0.75;

    using ControlButton::ControlButton;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitIcon();
};
