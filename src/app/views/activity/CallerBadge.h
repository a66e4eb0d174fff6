#pragma once

#include <QLabel>

class QPainter;

namespace vemra::views {

// Who asked, as stored: exactly "human" in the quiet style, every other
// caller (agents, "pipe", "Human") in the accent style.
class CallerBadge : public QLabel {
    Q_OBJECT
public:
    explicit CallerBadge(const QString& caller, QWidget* parent = nullptr);

    static bool isHuman(const QString& caller) { return caller == QStringLiteral("human"); }
    static QFont badgeFont();
    // The width the badge of `caller` takes in a list row, at most `maxWidth`.
    static int width(const QString& caller, int maxWidth);
    // The same badge drawn into a list row, its left edge at `x`; returns its width.
    static int paint(QPainter& painter, const QString& caller, int x, int centreY, int maxWidth, const QWidget* widget);
};

}  // namespace vemra::views
