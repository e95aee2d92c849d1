// Failure tolerance step by step: a step that fails is skipped without a
// message, and the procedure goes on with the next one.
#pragma once

#include <exception>
#include <utility>

namespace zel {

// Runs `step`; false when it failed. Only std::exception counts as a failure:
// the fake platform's end-of-process signal passes through untouched.
template <typename Step>
bool RunStep(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace zel
