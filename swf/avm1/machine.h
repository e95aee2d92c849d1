// The ActionScript 1 and 2 machine: runs the scripts of one movie (frame
// actions, init actions, clip events, functions and timers) against the
// display list, seen only through swf/actions/action_target.h.
//
// Values convert as the runtime converts them for the SWF version of the
// code that runs; names compare ignoring case in code of SWF 6 and earlier.
// A script ends, and the movie plays on, when it exceeds the step budget of
// its frame, the recursion limit, or the heap's caps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/actions/action_runner.h"
#include "swf/actions/action_target.h"
#include "swf/avm1/gc.h"
#include "swf/avm1/object.h"
#include "swf/avm1/program.h"
#include "swf/avm1/string.h"
#include "swf/avm1/value.h"

namespace zel::swf::avm1 {

class ClipObject;
class ClipBinding;
class BitmapDataObject;

// A clip's sound transform as scripts see it (Sound objects), in percent.
struct SoundState {
    double volume = 100;
    double ll = 100, lr = 0, rr = 100, rl = 0;
};

// What the host gives the machine. Every field may stay empty.
struct MachineHost {
    // One traced line (trace(), and the runtime's own reports such as an
    // uncaught exception).
    std::function<void(std::string_view line)> trace;
    // One line for each request the machine refuses or ignores (getURL,
    // fscommand, loads from outside the movie's folder).
    std::function<void(std::string_view line)> notice;
    // Milliseconds since the movie began (getTimer, GetTime); without it the
    // machine counts frames at the movie's rate.
    std::function<double()> clock;
    // Reads a file that a movie asks for (loadVariables, LoadVars, XML);
    // the path is the movie's own text. False when refused or missing.
    std::function<bool(std::string_view url, std::string& out)> loadFile;
    // Local shared objects: read and write one stored object (its bytes,
    // at most the cap) by movie and name. Without them nothing persists.
    std::function<bool(std::string_view name, std::string& out)> readShared;
    std::function<bool(std::string_view name, std::string_view data)> writeShared;
    // The date and time now, in milliseconds since 1970 UTC (Date); without
    // it the system's clock.
    std::function<double()> wallClock;
    // The seed of Math.random and RandomNumber; 0 takes one from the clock.
    uint64_t randomSeed = 0;
};

struct MachineLimits {
    // Actions executed in one frame step, all scripts together (natives
    // count their loops too).
    int64_t stepsPerFrame = 20'000'000;
    // Nested calls (script functions, getters, natives calling back).
    int maxCallDepth = 256;
    HeapLimits heap;
};

// Thrown through native code to unwind a script (a throw action, or an
// error the library raises); caught by the script's try blocks.
struct ScriptThrow {
    Value value;
};

// Ends every running script at once (steps, depth, memory): caught at the
// outermost run, never by the script's try blocks.
struct ScriptAbort {
    // Recursion: more script levels than the runtime's depth; Nesting: any
    // other chain without end (prototypes, with blocks, natives in natives).
    enum class Why { Steps, Recursion, Nesting, Memory } why;
};

// A call's arguments as an action pops them: the few most calls pass stay
// inline, so a call makes no heap block for them.
class ArgList {
  public:
    ArgList() = default;
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    // `count` values, all undefined.
    std::span<Value> Resize(size_t count) {
        if (count <= kInline) {
            n_ = count;
            return {inline_, count};
        }
        more_.resize(count);
        n_ = count;
        return more_;
    }
    std::span<const Value> View() const {
        return n_ <= kInline ? std::span<const Value>(inline_, n_) : std::span<const Value>(more_);
    }

  private:
    static constexpr size_t kInline = 6;
    Value inline_[kInline];
    std::vector<Value> more_;
    size_t n_ = 0;
};

class Machine final : public ActionRunner {
  public:
    Machine(int swfVersion, MachineHost host = {}, MachineLimits limits = {});
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- ActionRunner --------------------------------------------------
    void Attach(ScriptStage& stage) override;
    void Run(std::span<const uint8_t> block, ActionTarget& target) override;
    void BeginFrameStep() override;
    void ClipEvent(ActionTarget& target, ClipEventFlag event) override;
    void ClipAdded(ActionTarget& target) override;
    void ClipRemoved(ActionTarget& target) override;
    bool ReadFile(std::string_view url, std::string& out) override {
        return host_.loadFile && host_.loadFile(url, out);
    }
    bool HasClipEventHandler(ActionTarget& target, ClipEventFlag event) override;
    void AdvanceTime(double ms) override;
    void ViewResized() override;
    void Warning(std::string_view text) override;
    bool WantsFrames() const override;
    bool WantsClipEvents() const override { return true; }
    bool OverBudget() const override { return stepsLeft_ < 0; }

    // ---- Values --------------------------------------------------------
    // The SWF version of the code running now (the movie's between scripts).
    int Version() const { return version_; }
    bool CaseSensitive() const { return version_ >= 7; }
    double ToNumber(const Value& v);
    Str ToString(const Value& v);
    bool ToBoolean(const Value& v) const;
    int32_t ToInt32(const Value& v) { return ToInt32(ToNumber(v)); }
    static int32_t ToInt32(double d);
    static uint32_t ToUint32(double d) { return static_cast<uint32_t>(ToInt32(d)); }
    // Numbers before strings (hint Number, as for arithmetic), or strings
    // first (hint String); objects call valueOf / toString.
    enum class Hint { Number, String, Default };
    Value ToPrimitive(const Value& v, Hint hint = Hint::Default);
    // The object for a value: itself, or a boxed primitive; nullptr for
    // undefined and null.
    Ref<Object> ToObject(const Value& v);
    static Str NumberToString(double d);
    static Str NumberToString(double d, int radix);
    // The runtime's parse of a string as a number, by version.
    static double StringToNumber(std::string_view s, int version);
    // typeof.
    Str TypeOf(const Value& v);
    bool StrictEquals(const Value& a, const Value& b);
    bool LooseEquals(const Value& a, const Value& b);
    // a < b: true, false, or undefined (a NaN side).
    Value LessThan(const Value& a, const Value& b);

    // ---- Objects -------------------------------------------------------
    Heap& GetHeap() { return heap_; }
    Ref<Object> NewObject();
    Ref<Object> NewObject(Object* proto);
    Ref<ArrayObject> NewArray();
    Ref<ArrayObject> NewArray(std::vector<Value> elements);
    Ref<FunctionObject> NewNative(NativeFn fn, NativeFn constructor = nullptr, int32_t id = 0);
    // A class: constructor function `name` on `where`, whose prototype is
    // `proto` (made when null).
    Ref<FunctionObject> DefineClass(Object* where, std::string_view name, NativeFn call,
                                    NativeFn construct, Ref<Object> proto = nullptr,
                                    uint16_t flags = prop::kHidden);
    // A native method on an object (hidden from enumeration and deletion).
    Ref<FunctionObject> Method(Object* on, std::string_view name, NativeFn fn,
                               uint16_t flags = prop::kHidden, int32_t id = 0);
    Str Intern(std::string_view s);
    // The runtime's numbered natives (ASnative), by table and index.
    std::map<std::pair<int32_t, int32_t>, Ref<FunctionObject>>& NativeTable() { return natives_; }
    // "0", "1"…: the name of an index (the first few kept).
    Str IndexName(size_t i);

    Object* Global() const { return global_.Get(); }
    Object* ObjectPrototype() const { return objectProto_.Get(); }
    Object* FunctionPrototype() const { return functionProto_.Get(); }
    Object* ArrayPrototype() const { return arrayProto_.Get(); }
    void SetArrayPrototype(Ref<Object> p) { arrayProto_ = std::move(p); }
    // A built-in prototype by its global class name ("String", "Date"...).
    Object* Prototype(std::string_view className);

    // Property access with the whole lookup: specials, own table, the
    // prototype chain, getters, __resolve; primitives box first.
    Value Get(const Value& obj, const Str& name);
    Value GetOf(Object* obj, const Str& name, const Value& thisValue);
    void Set(const Value& obj, const Str& name, const Value& v);
    void SetOf(Object* obj, const Str& name, const Value& v, const Value& thisValue);
    bool Delete(Object* obj, const Str& name);
    bool HasOwn(Object* obj, const Str& name);
    // The object a clip reference stands for now: that of the clip at its
    // path once its own clip is gone; any other object itself.
    Object* CurrentClipObject(Object* o);
    // Found anywhere on the chain (without __resolve).
    bool Has(Object* obj, const Str& name);
    // for-in order: own names then the prototype chain's, each once.
    std::vector<Str> EnumerableNames(Object* obj);
    // ASSetPropFlags.
    void SetPropFlags(Object* obj, const Value& names, uint16_t set, uint16_t clear);

    // ---- Calls ---------------------------------------------------------
    Value Call(const Value& fn, const Value& thisValue, std::span<const Value> args);
    Value CallMethod(const Value& obj, const Str& name, std::span<const Value> args);
    Value Construct(const Value& ctor, std::span<const Value> args);
    // Runs a super constructor or method with `this` kept.
    [[noreturn]] void Throw(Value v);
    // Counts `n` steps of native work against the frame's budget.
    void Charge(int64_t n);
    // The function whose code runs now (nullptr at the top of a script).
    Object* CurrentCallee() const;

    // ---- Display -------------------------------------------------------
    // The script object of a display object (made on first use).
    Value ClipValue(ActionTarget* t);
    // The live display object a value names (a clip object, or a path
    // string where the runtime accepts one); nullptr otherwise.
    ActionTarget* ToClip(const Value& v);
    ActionTarget* ResolveTargetValue(const Value& v);
    ActionTarget* CurrentTarget() const;
    ScriptStage* Stage() const { return stage_; }
    // "_level0.a.b" (dot) and "/a/b" (slash) paths.
    std::string DotPath(const ActionTarget* t) const;
    std::string SlashPath(const ActionTarget* t) const;
    // The target a path names from `base` (dot or slash syntax).
    // A child by instance name, compared as the movie's version compares.
    ActionTarget* ChildNamed(ActionTarget* t, std::string_view name);
    ActionTarget* ResolvePath(ActionTarget* base, std::string_view path);
    // Property by index (GetProperty, SetProperty, and clips' _x...).
    Value GetClipProperty(ActionTarget* t, int index);
    void SetClipProperty(ActionTarget* t, int index, const Value& v);
    // What _root names from `t`: the nearest clip up from it whose
    // _lockroot is set, or its level's root.
    ActionTarget* RootOf(ActionTarget* t);
    // Index of a display property name ("_x" → 0), or -1.
    static int ClipPropertyIndex(std::string_view name);
    // Runs `f` as a script of its own: an uncaught throw is reported as the
    // runtime reports it, an abort ends it; neither goes further.
    void RunGuarded(const std::function<void()>& f);
    // The sound transform of the whole movie (a Sound without a clip).
    SoundState& GlobalSound() { return globalSound_; }
    // Gives a new clip its class (Object.registerClass) and runs its
    // construction: the initialize and construct events, then the class's
    // constructor. A script's clip (`byScript`) takes the properties of
    // `init` first, and the clips placed with it are constructed after it.
    void ConstructClip(ActionTarget& target, bool byScript, const Value& init = Value());
    // The class registered for an export name (ignoring case), or undefined.
    Value RegisteredClass(std::string_view exportName);
    // A text field that shows a variable takes its value (or gives it its
    // text when the variable is undefined); a field whose text a script set
    // sets its variable; every field, at the end of a frame's scripts.
    void SyncTextField(ActionTarget& field);
    void TextFieldChanged(ActionTarget& field);
    void SyncTextFields();
    // BitmapData pixels: all of a movie's together stay within the cap.
    static constexpr size_t kMaxBitmapBytes = size_t{128} << 20;
    bool ReserveBitmap(size_t bytes);
    void ReleaseBitmap(size_t bytes);
    // BitmapData.draw of one bitmap onto another.
    void DrawBitmapOnto(BitmapDataObject& dst, const BitmapDataObject& src, const Matrix& m);

    // ---- Host ----------------------------------------------------------
    void TraceLine(std::string_view line);
    void Notice(std::string_view line);
    double Now();        // milliseconds since the movie began
    double WallClock();  // milliseconds since 1970 UTC
    double Random();     // [0, 1)
    const MachineHost& Host() const { return host_; }
    void SetWallClock(std::function<double()> clock) { host_.wallClock = std::move(clock); }
    const MachineLimits& Limits() const { return limits_; }

    // Timers (setInterval, setTimeout): returns the id.
    int32_t AddTimer(Value fn, Value thisValue, Str method, std::vector<Value> args, double delay,
                     bool repeat);
    bool RemoveTimer(int32_t id);

    // Well-known names.
    struct Names {
        Str proto, prototype, constructor, constructor2, length, valueOf, toString, resolve, global,
            root, parent, thisName, super, level0, onLoad, onUnload, onEnterFrame, message, name,
            arguments, callee, caller, empty, undefined, null, trueName, falseName, object,
            function, movieclip, number, string, boolean;
    };
    const Names& N() const { return names_; }

    // SharedObject.getLocal: the objects handed out, by path and name (one
    // object each, flushed when the machine goes).
    std::unordered_map<std::string, Value>& SharedObjects() { return shared_; }

    // LocalConnection.connect: the connections listening, by full name.
    std::unordered_map<std::string, Value>& LocalConnections() { return localConnections_; }

    // Object.registerClass: the constructor for clips of an export name.
    std::unordered_map<std::string, Value>& RegisteredClasses() { return registered_; }

    // Statistics for tests and benchmarks.
    int64_t StepsThisFrame() const { return limits_.stepsPerFrame - stepsLeft_; }
    uint64_t AbortedScripts() const { return aborted_; }

    // Used by the interpreter and the library.
    struct Frame;
    Frame* TopFrame();
    Value& Stack(size_t fromTop);

    // ---- Used by the interpreter and the library -------------------------
    // The whole lookup of a name from `o` up its chain: true when found.
    bool Lookup(Object* o, const Str& name, const Value& thisValue, Value& out);
    // Like Lookup, also telling which object of the chain held it.
    bool LookupWithHolder(Object* o, const Str& name, const Value& thisValue, Value& out,
                          Object*& holder);
    Value GetMemberValue(const Value& obj, const Value& name);
    void SetMemberValue(const Value& obj, const Value& name, const Value& v);
    Ref<Scope> NewScope(Scope::Kind k, Value obj, Ref<Scope> parent);
    // A function frame's locals object, made on first need; null at the top
    // level.
    Object* Activation(Frame& f);
    bool InstanceOf(const Value& obj, const Value& ctor);
    void Extends(const Value& sub, const Value& super);
    void Implements(const Value& ctor, std::vector<Value> ifaces);
    Str Substring(const Str& s, double index1, double count);
    ActionTarget* ResolveTargetFrom(ActionTarget* base, const Value& v);
    void RemoveClip(ActionTarget* t);
    ClipObject* BindingObject(ActionTarget* t);
    // loadVariables: name=value pairs of a local file into a clip's variables.
    void LoadVariablesInto(ActionTarget* t, std::string_view url);
    // Decodes url-encoded pairs into an object's properties.
    void DecodeVariables(Object* into, std::string_view text);
    // A load for `target` (XML, LoadVars): read at the next frame step, then
    // target.onData(text), or onData(undefined) when refused or missing.
    // An empty URL fails.
    void QueueLoad(Value target, std::string url);
    // loadMovie: the movie at `url` replaces `target` (a clip) or, when that
    // is undefined, level `level`, after the frame's scripts; `loader`, a
    // MovieClipLoader, hears of it.
    void QueueMovieLoad(std::string url, Value target, int32_t level, Value loader = Value());
    // Runs `task` after the frame's scripts, in the order given: the events of
    // requests that the player answers later (a dialog that is cancelled, a
    // connection that is refused).
    void Defer(std::function<void()> task) { deferred_.push_back(std::move(task)); }
    // Asks `poll` at the start of every frame step (before the frame's
    // scripts) until it answers false: work that follows the clock, such as
    // a stream that plays.
    void AddPoller(std::function<bool()> poll) { pollers_.push_back(std::move(poll)); }
    // unloadMovie of a clip or a level (a pending load for it goes too).
    bool Unload(ActionTarget* target, int32_t level);
    // unloadMovieNum: the level goes after the frame's scripts, in the loads'
    // order (its pending loads are called off now).
    void QueueLevelUnload(int32_t level);
    bool FrameActionsDone() override;
    // An object made by `new` on a script constructor, with its prototype.
    Ref<Object> NewObjectForConstructor(FunctionObject* f);

  private:
    friend class Interpreter;
    friend class ClipObject;
    friend class ClipBinding;
    void PushScriptFrame(FunctionObject* f, const Value& thisValue, std::span<const Value> args,
                         const Value& superValue, bool construct, bool boundary);
    void PopFrame();
    Ref<FunctionObject> NewScriptFunction(Frame& f, const FunctionInfo& info, bool two,
                                          uint32_t start, uint32_t end);
    void HandleGetUrl(Frame& f, const Str& url, const Str& target, uint8_t flags);
    void SkipActions(Frame& f, int count);
    void PushLegacyBool(bool b);
    void CallFrame(Frame& f, const Value& frame);
    void PopArgs(ArgList& out);
    void CallMethodAction(Frame& f, const Value& obj, const Value& name,
                          std::span<const Value> args, bool construct);
    void ConstructAction(Frame& f, const Value& ctor, std::span<const Value> args);
    Value SuperFor(const Value& thisValue, Object* holder);
    // `holder`: where the accessor was found (its `super` is above it).
    // `name`: the property it is for (its depth is counted by property).
    Value CallAccessor(const Value& fn, const Value& thisValue, const Value* arg,
                       std::span<const Value> args = {}, Object* holder = nullptr,
                       const Str* name = nullptr);
    // A property's getter, setter and watch together run at most this deep
    // inside one another.
    static constexpr int kMaxAccessorDepth = 65;
    std::map<std::pair<const Object*, std::string>, int> accessorCalls_;  // running now
    bool AccessorTooDeep(const Object* holder, const Str& name) const;
    // Counts one accessor call of the property while it lives.
    struct AccessorCall {
        Machine& m;
        std::pair<const Object*, std::string> key;
        AccessorCall(Machine& machine, const Object* holder, const Str& name);
        ~AccessorCall();
    };
    void InstallLibrary();
    Value ExecuteFunction(FunctionObject* f, const Value& thisValue, std::span<const Value> args,
                          const Value& superValue, bool construct);
    void RunTopLevel(std::span<const uint8_t> block, ActionTarget& target, Object* thisObject,
                     std::span<const Value> args = {});
    void RunTimers();
    Value CallHandler(ActionTarget& t, const Str& name);
    Program* ProgramFor(std::span<const uint8_t> block, int version);

    int swfVersion_;
    int version_;
    MachineHost host_;
    MachineLimits limits_;
    Heap heap_;
    Names names_;
    ScriptStage* stage_ = nullptr;
    std::mt19937_64 rng_;

    Ref<Object> global_, objectProto_, functionProto_, arrayProto_;
    std::unordered_map<std::string, Ref<Object>> prototypes_;
    std::unordered_map<std::string, Value> registered_;
    std::unordered_map<std::string, Value> shared_;
    std::unordered_map<std::string, Value> localConnections_;

    // Frames are kept for reuse once popped (a call does not allocate one).
    class FrameStack {
      public:
        FrameStack();
        ~FrameStack();
        inline Frame& back();
        inline const Frame& back() const;
        size_t size() const { return n_; }
        bool empty() const { return n_ == 0; }
        inline Frame& push();
        inline void pop();
        inline Frame& operator[](size_t i);

      private:
        std::vector<std::unique_ptr<Frame>> frames_;
        size_t n_ = 0;
    };
    FrameStack frames_;
    std::vector<Value> stack_;
    int64_t stepsLeft_;
    int callDepth_ = 0;
    uint64_t aborted_ = 0;
    bool abortedThisFrame_ = false;
    mutable bool ranScripts_ = false;  // since enterFrameHandlers_ was worked out
    mutable bool enterFrameHandlers_ = false;
    bool disabled_ = false;  // after a recursion overflow, as the runtime does

    std::unordered_map<const uint8_t*, std::unique_ptr<Program>> programs_;
    std::vector<ClipBinding*> bindings_;  // live, so that ~Machine can let go of them
    uint64_t bindingChanges_ = 0;         // bindings made or gone so far
    std::unordered_map<std::string, Str> interned_;
    std::vector<Str> indexNames_;
    std::map<std::pair<int32_t, int32_t>, Ref<FunctionObject>> natives_;

    struct Timer {
        int32_t id;
        Value fn, thisValue;
        Str method;
        std::vector<Value> args;
        double interval, due;
        bool repeat;
    };
    std::vector<Timer> timers_;
    struct PendingLoad {
        Value target;  // data loads: the object told; movie loads: the clip, if any
        std::string url;
        bool movie = false;
        int32_t level = -1;   // movie loads into a level
        Value loader;         // the MovieClipLoader told of each step, if any
        bool unload = false;  // unloads the level in its turn
    };
    std::vector<PendingLoad> loads_;
    std::vector<std::function<void()>> deferred_;
    std::vector<std::function<bool()>> pollers_;
    std::vector<std::pair<Value, Value>> pendingInits_;  // (loader, new clip)
    void RunLoads();
    void LoadMovieNow(PendingLoad& l);
    std::string ResolveUrl(ActionTarget* from, const std::string& url);
    int32_t nextTimerId_ = 1;
    double time_ = 0;
    double framesTime_ = 0;

    size_t bitmapBytes_ = 0;
    SoundState globalSound_;

  public:
    // The script object of what has the keyboard focus (null: nothing), and
    // the Selection object that tells of its changes.
    Ref<Object> focus;
    Ref<Object> selection;
    // Once code of SWF 8 or later asked for bounds, empty bounds taken into
    // another clip's space read as the float the runtime then computes.
    bool floatEmptyBounds = false;

  private:
    // Player-wide display properties.
    std::string quality_ = "HIGH";
    Value focusRect_ = Value(true);
    double soundBufTime_ = 5;
};

}  // namespace zel::swf::avm1
