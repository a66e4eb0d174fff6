#pragma once

#include "../Sheet.h"
#include "core/trusted/TrustedCircle.h"
#include "core/trusted/TrustedShare.h"

#include <vector>

namespace vemra {
class AppModel;
}

namespace vemra::views {

class TrustedPagesList;

// The pages of a circle made earlier, to print or save again.
class TrustedPagesSheet : public Sheet {
    Q_OBJECT
public:
    TrustedPagesSheet(AppModel& model, std::vector<TrustedShare> shares, TrustedCircle circle, QWidget* parent);
    TrustedPagesList* list() const { return list_; }

private:
    TrustedPagesList* list_;
};

}  // namespace vemra::views
