// What frame actions can control: a timeline (the main one or a movie clip).
// The timeline module implements it; the action runners call it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::swf {

class ActionTarget {
  public:
    virtual ~ActionTarget() = default;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // 0-based; past the last frame goes to the last one. Leaves play/stop alone.
    virtual void GotoFrame(int32_t frame0) = 0;
    // False (and nothing done) when no frame has that label.
    virtual bool GotoLabel(std::string_view label) = 0;
    virtual int32_t CurrentFrame() const = 0;
    virtual int32_t FrameCount() const = 0;
    // The timeline that a target path names, relative to this one ("/a/b",
    // "a/b", "../x", "_root.a", "_parent", "this"); nullptr when none.
    virtual ActionTarget* ResolveTarget(std::string_view path) = 0;
    // Stops every sound of the movie (stopAllSounds).
    virtual void StopSounds() {}
};

}  // namespace zel::swf
