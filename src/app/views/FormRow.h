#pragma once

#include <QWidget>

class QHBoxLayout;

namespace vemra::views {

// A labelled row of a form panel: the label in a fixed column on the left,
// the content to its right.
class FormRow : public QWidget {
    Q_OBJECT
public:
    explicit FormRow(const QString& label, QWidget* parent = nullptr);
    QHBoxLayout* content() const { return content_; }

private:
    QHBoxLayout* content_;
};

}  // namespace vemra::views
