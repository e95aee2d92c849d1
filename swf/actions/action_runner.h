// Runs the frame actions of a timeline. The interface is what the timeline
// knows of actions: a later, full ActionScript 1/2 machine implements it too
// and replaces TimelineControlRunner without changes to the timeline.
#pragma once

#include <cstdint>
#include <span>

#include "swf/actions/action_target.h"

namespace zel::swf {

class ActionRunner {
  public:
    virtual ~ActionRunner() = default;
    // One DoAction block (its bytes, ActionEnd included or not) on `target`.
    virtual void Run(std::span<const uint8_t> block, ActionTarget& target) = 0;
    // A new frame step (or jump) begins: per-frame budgets start again.
    virtual void BeginFrameStep() {}
};

// The timeline controls only: Play, Stop, GotoFrame, GotoLabel, NextFrame,
// PreviousFrame, GotoFrame2 with a pushed constant, SetTarget / SetTarget2
// with a constant path, and the control flow needed to reach them (Jump, If
// on a constant, function bodies and `with` blocks skipped). Every other
// action is skipped; what it would leave on the stack is "unknown", and a
// jump or goto that depends on an unknown value is not taken.
class TimelineControlRunner final : public ActionRunner {
  public:
    explicit TimelineControlRunner(int swfVersion) : swfVersion_(swfVersion) {}
    void Run(std::span<const uint8_t> block, ActionTarget& target) override;
    void BeginFrameStep() override;

  private:
    int swfVersion_;
    int stepsLeft_ = 200000;  // of this frame step (limits::kMaxActionStepsPerFrame)
};

}  // namespace zel::swf
