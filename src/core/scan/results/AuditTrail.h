#pragma once

#include "core/Audit.h"
#include "core/Caller.h"

namespace vemra {

// Where the scanner's vault operations (import, seal, restore, delete) record
// themselves once they have succeeded, and on whose behalf.
struct AuditTrail {
    Audit audit;
    Caller caller = Caller::human();
};

}  // namespace vemra
