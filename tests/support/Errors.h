#pragma once

#include "core/VemraError.h"

#include <gtest/gtest.h>

namespace vemra::test {

// The VemraError that `f` throws; a test failure when it throws none.
template <class F>
VemraError vemraErrorOf(F&& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e;
    }
    ADD_FAILURE() << "no VemraError thrown";
    return VemraError::io("none");
}

}  // namespace vemra::test
