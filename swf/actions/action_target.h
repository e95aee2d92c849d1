// What scripts can see and control of the display: a timeline (the main one
// or a movie clip) and, through the same interface, its place in the display
// list. The timeline module implements it; the action runners call it. The
// defaults are those of a bare timeline with no display side, so that a
// runner of timeline controls alone needs the first group only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/core/types.h"
#include "swf/format/filters.h"
#include "swf/format/records.h"

namespace zel::swf {

namespace text {
class EditText;
struct TextFormat;
}  // namespace text

// A script machine's hold on one display object: made by the machine, owned
// by the display object, so that the object keeps its script state (its
// variables, its handlers) alive while it lives; destroyed with it.
class ScriptBinding {
  public:
    virtual ~ScriptBinding() = default;
};

// The display properties in the order of GetProperty and SetProperty.
enum class ClipProperty : uint8_t {
    X = 0,
    Y,
    XScale,
    YScale,
    CurrentFrame,
    TotalFrames,
    Alpha,
    Visible,
    Width,
    Height,
    Rotation,
    Target,
    FramesLoaded,
    Name,
    DropTarget,
    Url,
    HighQuality,
    FocusRect,
    SoundBufTime,
    Quality,
    XMouse,
    YMouse,
};
inline constexpr int kClipPropertyCount = 22;

// What kind of display object a target is, as scripts tell them apart.
enum class TargetKind : uint8_t { Clip, TextField, Button };

// Bounds in twips; empty (xMin > xMax) when there is nothing to bound.
struct TwipsRect {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool Empty() const { return xMin > xMax; }
};

class ActionTarget {
  public:
    virtual ~ActionTarget() = default;

    // ---- The timeline --------------------------------------------------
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
    virtual bool IsPlaying() const { return false; }
    // The frame of that label, if any (exact, then ignoring case).
    virtual int32_t FindLabel(std::string_view /*label*/) const { return -1; }
    // The DoAction blocks of a frame (for the Call action).
    virtual std::vector<std::span<const uint8_t>> FrameActions(int32_t /*frame0*/) const {
        return {};
    }

    // ---- The display object -------------------------------------------
    ScriptBinding* Binding() const { return binding_.get(); }
    void SetBinding(std::unique_ptr<ScriptBinding> b) { binding_ = std::move(b); }

    // The parent timeline; nullptr for a level's root and for removed clips.
    virtual ActionTarget* Parent() const { return nullptr; }
    // A child display object by instance name.
    virtual ActionTarget* Child(std::string_view /*name*/, bool /*caseSensitive*/) const {
        return nullptr;
    }
    // Children with instance names, by depth from the bottom.
    virtual void Children(std::vector<ActionTarget*>& /*out*/) const {}
    // The root of this object's level (what _root names), and the level.
    virtual ActionTarget* LevelRoot() { return this; }
    virtual int32_t Level() const { return 0; }
    virtual std::string Name() const { return {}; }
    virtual void SetName(std::string /*name*/) {}
    // Depth as scripts count it (timeline depths start at -16384).
    virtual int32_t Depth() const { return 0; }
    // Removed from the display list (a binding may outlive the object's
    // place in the list for the length of a script).
    virtual bool IsRemoved() const { return false; }
    // Removed and waiting for its unload handlers.
    virtual bool IsUnloading() const { return false; }
    // The SWF version and file of the movie this object comes from.
    virtual int SwfVersion() const { return 10; }
    virtual std::string Url() const { return {}; }
    // A movie clip (false for other display objects).
    virtual bool IsClip() const { return true; }
    virtual TargetKind Kind() const { return TargetKind::Clip; }
    // The text of a text field (nullptr for other objects).
    virtual text::EditText* EditTextField() const { return nullptr; }
    // The characters of the static texts this clip holds itself, by depth
    // (TextSnapshot).
    virtual std::u32string StaticText() const { return {}; }
    // The object scripts see for this one: itself, but for the display list
    // of a button's state, which stands for the button (SWF 6 on) or, as no
    // object of its own, for the button's timeline (SWF 5).
    virtual ActionTarget* Face() { return this; }
    // Bytes of the movie behind this clip (getBytesLoaded/getBytesTotal),
    // and of the file it came in (what a loader counts).
    virtual uint32_t BytesTotal() const { return 0; }
    virtual uint32_t FileBytes() const { return 0; }
    // The URL of the movie behind this clip, from the moment its load begins.
    virtual void SetUrl(std::string /*url*/) {}

    // Numeric display properties (_x … _ymouse but _target, _name,
    // _droptarget and _url, which scripts build from the other calls).
    virtual double GetProperty(ClipProperty /*p*/) const { return 0; }
    virtual void SetProperty(ClipProperty /*p*/, double /*v*/) {}
    virtual Matrix GetMatrix() const { return {}; }
    virtual void SetMatrix(const Matrix& /*m*/) {}
    virtual ColorTransform GetColorTransform() const { return {}; }
    virtual void SetColorTransform(const ColorTransform& /*c*/) {}
    // Effects (blendMode, filters, cacheAsBitmap, opaqueBackground).
    struct Effects {
        BlendMode blendMode = BlendMode::Normal;
        std::vector<Filter> filters;
        bool cacheAsBitmap = false;
        std::optional<Rgba> opaqueBackground;
    };
    virtual Effects GetEffects() const { return {}; }
    virtual void SetEffects(const Effects& /*e*/) {}
    // setMask: `mask` (nullptr: none) is drawn no more but masks this object;
    // false when it cannot.
    virtual bool SetMask(ActionTarget* /*mask*/) { return false; }
    // Bounds in the coordinates of `space` (nullptr: this object's own).
    virtual TwipsRect Bounds(const ActionTarget* /*space*/) const { return {1, 1, 0, 0}; }
    // This object's coordinates to the stage's, both in twips.
    virtual Matrix ToStage() const { return {}; }
    // A stage point in twips over this object's shapes (shapeFlag) or bounds.
    virtual bool HitTest(double /*x*/, double /*y*/, bool /*shapeFlag*/) const { return false; }

    // ---- Making and removing clips ------------------------------------
    // Each returns the new clip, or nullptr when none could be made. Depths
    // are scripts' depths; an object already at the depth is replaced.
    virtual ActionTarget* AttachMovie(std::string_view /*exportName*/, std::string_view /*name*/,
                                      int32_t /*depth*/) {
        return nullptr;
    }
    virtual ActionTarget* CreateEmptyMovieClip(std::string_view /*name*/, int32_t /*depth*/) {
        return nullptr;
    }
    // A text field (createTextField) of `box` twips, with the runtime's
    // defaults.
    virtual ActionTarget* CreateTextField(std::string_view /*name*/, int32_t /*depth*/,
                                          const TwipsRect& /*box*/) {
        return nullptr;
    }
    // A field on no display list, in the movie's fonts, to measure text with
    // (TextFormat.getTextExtent); nullptr when there is none.
    virtual std::shared_ptr<text::EditText> MeasuringField() const { return nullptr; }
    // A copy of this clip beside it, in its parent.
    virtual ActionTarget* Duplicate(std::string_view /*name*/, int32_t /*depth*/) {
        return nullptr;
    }
    // Removes this object when scripts may remove it (a clip made by a
    // script, or moved to a script depth); false otherwise.
    virtual bool RemoveByScript() { return false; }
    virtual void SwapDepths(int32_t /*depth*/) {}
    virtual ActionTarget* AtDepth(int32_t /*depth*/) const { return nullptr; }
    virtual int32_t NextHighestDepth() const { return 0; }
    // ---- The drawing API (points in twips) -----------------------------
    virtual void DrawingClear() {}
    // nullptr: no line.
    virtual void DrawingLineStyle(const LineStyle* /*style*/) {}
    // nullptr ends the fill; a bitmap fill's pixels come with it.
    virtual void DrawingBeginFill(const FillStyle* /*fill*/,
                                  std::shared_ptr<const Surface> /*bitmap*/) {}
    virtual void DrawingEndFill() {}
    virtual void DrawingMoveTo(double /*x*/, double /*y*/) {}
    virtual void DrawingLineTo(double /*x*/, double /*y*/) {}
    virtual void DrawingCurveTo(double /*cx*/, double /*cy*/, double /*x*/, double /*y*/) {}
    // attachBitmap: pixels a script made, shown at `depth` (script depths).
    virtual bool AttachBitmap(std::shared_ptr<const Surface> /*pixels*/, int32_t /*depth*/,
                              bool /*smoothing*/) {
        return false;
    }

    // The export name of the character this object shows (for classes
    // registered with Object.registerClass); empty when none.
    virtual std::string ExportName() const { return {}; }
    // The clip's handlers from its PlaceObject tag.
    virtual std::span<const ClipAction> ClipActions() const { return {}; }

  private:
    std::unique_ptr<ScriptBinding> binding_;
};

// How the stage fits what shows it (Stage.scaleMode).
enum class StageScale : uint8_t { ShowAll, NoBorder, ExactFit, NoScale };

// What a movie being played offers scripts beyond its clips.
class ScriptStage {
  public:
    virtual ~ScriptStage() = default;
    // The root of level n; nullptr when nothing is loaded there.
    virtual ActionTarget* LevelRoot(int32_t n) = 0;
    // Stage size in twips, and the pointer on the stage in twips.
    virtual TwipsRect StageRect() const = 0;
    // What shows the movie, in twips from its top left corner: the stage's
    // own size until the host gives its own.
    virtual TwipsRect ViewRect() const { return StageRect(); }
    // A script's Stage.scaleMode: the stage fits what shows it that way from
    // then on, whatever the host's own setting.
    virtual void SetScaleMode(StageScale /*mode*/) {}
    // A script's Stage.align, as letters of "LTRB": the edges the stage
    // keeps to where what shows it leaves room (none: centred).
    virtual void SetAlign(std::string_view /*letters*/) {}
    virtual double MouseX() const { return 0; }
    virtual double MouseY() const { return 0; }
    // Frames per second.
    virtual double FrameRate() const = 0;
    // loadMovie: the movie in `data` (read from `url`) takes the place of
    // the clip `target`, or of level `level` when target is null. Data that
    // is no movie leaves an empty clip. Returns the new clip (nullptr when
    // the target went meanwhile).
    virtual ActionTarget* LoadMovie(ActionTarget* /*target*/, int32_t /*level*/,
                                    std::span<const uint8_t> /*data*/, std::string_view /*url*/) {
        return nullptr;
    }
    // unloadMovie: the clip's content goes (an empty clip stays), or the level.
    virtual bool UnloadMovie(ActionTarget* /*target*/, int32_t /*level*/) { return false; }
    // The id the renderer finds a script's bitmap by (BitmapData pixels a
    // drawing fills with); 0 when no id is free. The id stays while the
    // pixels live.
    virtual uint16_t ScriptBitmapId(std::shared_ptr<const Surface> /*pixels*/) { return 0; }
    // Pixels of script bitmaps changed: what shows them draws again.
    virtual void BitmapsChanged() {}
    // BitmapData.draw: `target` as the stage shows it, its own matrix
    // replaced by `m` (twips to the pixels' twips), drawn over `into`.
    virtual void DrawClip(ActionTarget& /*target*/, Surface& /*into*/, const Matrix& /*m*/,
                          const ColorTransform& /*cx*/, bool /*transparent*/) {}
    // BitmapData.loadBitmap: a bitmap the movie of `from` exports under `name`.
    virtual std::shared_ptr<const Surface> ExportedBitmap(ActionTarget& /*from*/,
                                                          std::string_view /*name*/) {
        return nullptr;
    }
    // Sound.attachSound: the length in milliseconds of a sound the movie of
    // `from` exports under `name`; -1 when there is none.
    virtual double SoundDuration(ActionTarget& /*from*/, std::string_view /*name*/) { return -1; }
    // Sound objects. `owner` is the clip whose transform applies (nullptr:
    // the whole movie's). A started sound's voice, 0 when none started.
    virtual uint64_t StartSound(std::string_view /*name*/, ActionTarget* /*owner*/,
                                double /*offsetMs*/, int /*loops*/) {
        return 0;
    }
    virtual void StopSound(uint64_t /*voice*/) {}
    // Every sound the owner's scripts and timeline started (nullptr: all).
    virtual void StopOwnerSounds(ActionTarget* /*owner*/) {}
    // Milliseconds into the voice's current loop; -1 once it ended.
    virtual double SoundPosition(uint64_t /*voice*/) { return -1; }
    // Volume and the channels' shares, in percent as scripts give them.
    virtual void SetSoundTransform(ActionTarget* /*owner*/, double /*volume*/, double /*ll*/,
                                   double /*lr*/, double /*rr*/, double /*rl*/) {}
    // Runs the constructions (ClipEvent with clip_events::kConstruct) queued
    // so far: a clip a script makes is constructed before the script goes on,
    // the clips its first frame places with it.
    virtual void RunConstructors() {}
};

}  // namespace zel::swf
