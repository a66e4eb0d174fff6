#pragma once

#include <QWidget>

namespace vemra::views {

// A symbol in the accent colour beside a sentence that wraps freely.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& symbol, const QString& text, QWidget* parent = nullptr);
};

}  // namespace vemra::views
