#pragma once

#include "TintedLabel.h"

namespace vemra::views {

// Explanatory text under a group of controls: small, secondary, wrapping.
class Explanation : public TintedLabel {
    Q_OBJECT
public:
    explicit Explanation(const QString& text, QWidget* parent = nullptr)
        : TintedLabel(text, theme::Font::secondary, theme::Color::textSecondary, true, parent)
    {
        setObjectName("explanation");
    }
};

}  // namespace vemra::views
