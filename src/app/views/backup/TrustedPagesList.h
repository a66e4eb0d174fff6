#pragma once

#include "core/trusted/TrustedCircle.h"
#include "core/trusted/TrustedShare.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vemra::views {

// One row per person's page, each with "Save PDF…" and "Print…".
class TrustedPagesList : public QWidget {
    Q_OBJECT
public:
    TrustedPagesList(std::vector<TrustedShare> shares, TrustedCircle circle, QWidget* parent = nullptr);
    // Where a failed save is reported (an error toast); the error's text.
    std::function<void(const QString&)> onError;

private:
    void save(const TrustedShare& share);
    void print(const TrustedShare& share);
    std::vector<TrustedShare> shares_;
    TrustedCircle circle_;
};

}  // namespace vemra::views
