#pragma once

#include <QFrame>

// A vertical line between status bar entries. The style sheets colour it by this class name,
// which is why it lives outside any namespace.
class StatusBarSeparator : public QFrame {
    Q_OBJECT

public:
    explicit StatusBarSeparator(QWidget* parent = nullptr);
};
