// Runs the frame actions of a timeline. The interface is what the timeline
// knows of actions: a later, full ActionScript 1/2 machine implements it too
// and replaces TimelineControlRunner without changes to the timeline.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "swf/actions/action_target.h"

namespace zel::swf {

// A clip event, as the timeline reports it (one of swf/format/records.h's
// clip_events flags).
using ClipEventFlag = uint32_t;

class ActionRunner {
  public:
    virtual ~ActionRunner() = default;
    // The movie's stage, before anything else is called; it outlives the
    // runner's use of it.
    virtual void Attach(ScriptStage& /*stage*/) {}
    // One DoAction or DoInitAction block (its bytes, ActionEnd included or
    // not) on `target`. The bytes stay valid while the movie is loaded.
    virtual void Run(std::span<const uint8_t> block, ActionTarget& target) = 0;
    // A new frame step (or jump) begins: per-frame budgets start again.
    virtual void BeginFrameStep() {}
    // A clip event of `target`: its handlers for it run (the clip actions of
    // its PlaceObject tag and the script's, such as onEnterFrame).
    virtual void ClipEvent(ActionTarget& /*target*/, ClipEventFlag /*event*/) {}
    // Whether `target` has a handler for `event` (its clip actions or the
    // script's), so that a removed clip with unload handlers can wait for
    // them.
    virtual bool HasClipEventHandler(ActionTarget& /*target*/, ClipEventFlag /*event*/) {
        return false;
    }
    // A clip placed (by the timeline or a script), before its first frame's
    // actions run; and a clip about to leave the display list.
    virtual void ClipAdded(ActionTarget& /*target*/) {}
    virtual void ClipRemoved(ActionTarget& /*target*/) {}
    // The frame's queued actions have run; true when the runner started more
    // work (finished loads), for which the queue is run again.
    virtual bool FrameActionsDone() { return false; }
    // The runtime's report of something the movie asked for and did not get
    // (a place at a depth that is taken), in the words the runtime prints.
    virtual void Warning(std::string_view /*text*/) {}
    // A file the movie may read (a movie it imports from), by URL; false
    // when there is none or the movie may not reach it.
    virtual bool ReadFile(std::string_view /*url*/, std::string& /*out*/) { return false; }
    // Movie time moved on to `ms` since the movie began (interval timers).
    virtual void AdvanceTime(double /*ms*/) {}
    // What shows the movie took another size (ScriptStage::ViewRect).
    virtual void ViewResized() {}
    // Whether the timeline should report clip events (they cost a queue
    // entry each).
    virtual bool WantsClipEvents() const { return false; }
    // Whether the runner has work of its own that changes what is shown
    // without the timeline (interval timers, enterFrame handlers).
    virtual bool WantsFrames() const { return false; }
    // The last frame step's scripts ran out of their budget: the clock
    // catches up no further frames after it.
    virtual bool OverBudget() const { return false; }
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
