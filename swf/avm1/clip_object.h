// The script object of a display object (a movie clip for now): its own
// variables live in its table; its display properties (_x, _currentframe…)
// and its named children are special properties read from the display
// object while it lives. The display object holds the script object through
// a binding, so a clip's script state is a root of the heap while the clip
// is on the display list.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "swf/actions/action_target.h"
#include "swf/avm1/machine.h"
#include "swf/avm1/object.h"

namespace zel::swf::avm1 {

// What a text field keeps for scripts beyond what its text holds (a
// button keeps its tab index here too).
struct TextFieldState {
    Str variable;                // the variable it shows; empty: none
    bool variableBound = false;  // it has met its variable's holder once
    bool input = false;
    Value restrict = Value::Null();
    Value tabIndex;
    Value styleSheet;
    Value filters;
    bool mouseWheelEnabled = true;
    // Unset: as the movie's CSMTextSettings for the field say.
    std::optional<bool> advancedAntiAlias;
    std::optional<int> gridFit;  // none, pixel, subpixel
    std::optional<double> sharpness, thickness;
    // The selection, in characters (begin <= end), which replaceSel replaces.
    size_t selBegin = 0, selEnd = 0;
};

class ClipObject final : public Object {
  public:
    explicit ClipObject(ActionTarget* t) : Object(ObjectKind::Clip), target_(t) {}

    // The display object while it lives; nullptr once it has gone.
    ActionTarget* Live() const { return target_; }
    // Its path when it went ("_level0.a.b"): a reference to a removed clip
    // finds a clip of the same path again, as the runtime's do.
    const std::string& LastPath() const { return lastPath_; }
    void Detach(std::string path) {
        target_ = nullptr;
        lastPath_ = std::move(path);
    }
    // Keeps the path of a clip leaving the display list.
    void SetLastPath(std::string path) { lastPath_ = std::move(path); }
    // The live clip this object stands for: itself, or the clip now at its
    // old path.
    ActionTarget* Resolve(Machine& m) const;

    bool GetSpecial(Machine& m, const Str& name, Value& out) override;
    bool SetSpecial(Machine& m, const Str& name, const Value& v) override;
    bool HasSpecial(Machine& m, const Str& name) override;
    void SpecialNames(Machine& m, std::vector<Str>& out) override;

    // Registered class (Object.registerClass) already given to this clip.
    bool constructed = false;
    // _lockroot: _root in the code of this clip and those inside names it.
    bool lockRoot = false;
    // _focusrect of this object (null: the movie's).
    Value focusRect = Value::Null();

    // A text field's state (made on first use).
    TextFieldState& FieldState() {
        if (!field_) field_ = std::make_unique<TextFieldState>();
        return *field_;
    }
    bool HasFieldState() const { return field_ != nullptr; }
    SoundState& Sound() { return sound_; }

    void Trace(Tracer& t) override;
    void Clear() override;

  private:
    std::unique_ptr<TextFieldState> field_;
    SoundState sound_;
    ActionTarget* target_;
    std::string lastPath_;
};

// Whether the clip is still on the display list (not gone, not leaving).
inline bool ClipOnStage(const ClipObject* c) {
    ActionTarget* t = c ? c->Live() : nullptr;
    return t && !t->IsRemoved() && !t->IsUnloading();
}

class Machine;

// The display object's hold on its script object.
class ClipBinding final : public ScriptBinding {
  public:
    ClipBinding(Machine* m, Ref<ClipObject> obj);
    ~ClipBinding() override;
    ClipObject* Script() const { return obj_.Get(); }
    // The machine is going first: let go without touching its heap.
    void Abandon();

  private:
    Machine* machine_;
    Ref<ClipObject> obj_;
    size_t slot_ = 0;  // its place in the machine's list of bindings
};

}  // namespace zel::swf::avm1
