/*
 * Runs a block of movie actions as far as they steer a timeline: play, stop, frame changes and the
 * jumps between them. Each call of Run builds a new Machine, so stack, constant pool and target
 * start afresh with each block, while the step allowance is shared by all blocks until
 * BeginFrameStep refills it. Machine reads a record, executes it and moves to the offset that
 * Execute leaves. Values it cannot work out are kept as Unknown, and actions that depend on them
 * take no effect.
 */
#include "swf/actions/action_runner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "swf/actions/action_reader.h"
#include "swf/actions/action_set.h"
#include "swf/format/limits.h"

namespace zel::swf {
namespace {

// Codes of the action set (swf/actions/action_set.h) that this runner acts on.
constexpr uint8_t kNextFrame = static_cast<uint8_t>(Action::NextFrame);
constexpr uint8_t kPrevFrame = static_cast<uint8_t>(Action::PreviousFrame);
constexpr uint8_t kPlay = static_cast<uint8_t>(Action::Play);
constexpr uint8_t kStop = static_cast<uint8_t>(Action::Stop);
constexpr uint8_t kStopSounds = static_cast<uint8_t>(Action::StopSounds);
constexpr uint8_t kNot = static_cast<uint8_t>(Action::Not);
constexpr uint8_t kPop = static_cast<uint8_t>(Action::Pop);
constexpr uint8_t kSetTarget2 = static_cast<uint8_t>(Action::SetTarget2);
constexpr uint8_t kGotoFrame = static_cast<uint8_t>(Action::GotoFrame);
constexpr uint8_t kConstantPool = static_cast<uint8_t>(Action::ConstantPool);
constexpr uint8_t kWaitForFrame = static_cast<uint8_t>(Action::WaitForFrame);
constexpr uint8_t kSetTarget = static_cast<uint8_t>(Action::SetTarget);
constexpr uint8_t kGotoLabel = static_cast<uint8_t>(Action::GotoLabel);
constexpr uint8_t kWaitForFrame2 = static_cast<uint8_t>(Action::WaitForFrame2);
constexpr uint8_t kDefineFunction2 = static_cast<uint8_t>(Action::DefineFunction2);
constexpr uint8_t kWith = static_cast<uint8_t>(Action::With);
constexpr uint8_t kPush = static_cast<uint8_t>(Action::Push);
constexpr uint8_t kJump = static_cast<uint8_t>(Action::Jump);
constexpr uint8_t kDefineFunction = static_cast<uint8_t>(Action::DefineFunction);
constexpr uint8_t kIf = static_cast<uint8_t>(Action::If);
constexpr uint8_t kGotoFrame2 = static_cast<uint8_t>(Action::GotoFrame2);

// A default Value is Unknown. A Bool keeps its state in number as 0 or 1, and text is meaningful
// for strings only.
struct Value {
    enum class Kind { Unknown, Number, String, Bool, Null, Undefined } kind = Kind::Unknown;
    double number = 0;
    std::string text;
};

// Little cursor over a payload that yields zeros past its end (payloads of
// hostile files may be short; the runner then just does nothing useful).
struct Cursor {
    std::span<const uint8_t> p;
    size_t pos = 0;
    // Turns false when a read passes the end or a string lacks its closing zero, and stays false;
    // the loops that read lists stop on it.
    bool ok = true;
    uint8_t U8() {
        if (pos >= p.size()) {
            ok = false;
            return 0;
        }
        return p[pos++];
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    std::string String() {
        std::string s;
        while (pos < p.size() && p[pos] != 0)
            s.push_back(static_cast<char>(p[pos++]));
        if (pos < p.size())
            ++pos;
        else
            ok = false;
        return s;
    }
};

// Interprets one block. It borrows the block, the target and the step counter, so all three must
// outlive it.
class Machine {
  public:
    Machine(std::span<const uint8_t> block, ActionTarget& target, int version, int& frameSteps)
        : block_(block),
          original_(target),
          target_(&target),
          version_(version),
          frameSteps_(frameSteps) {}

    // Backward jumps can form endless loops, so two limits end the run: one for this block and one
    // shared by the blocks of a frame. A completed record counts against both.
    void Run() {
        size_t pos = 0;
        for (int steps = 0; steps < limits::kMaxActionStepsPerBlock && frameSteps_ > 0;
             ++steps, --frameSteps_) {
            ActionRecord rec;
            if (!ReadActionRecord(block_, pos, rec)) return;
            // Starts as the offset of the following record; jumps and skipped bodies overwrite it
            // in Execute.
            size_t next = rec.next;
            if (!Execute(rec, next)) return;
            pos = next;
        }
    }

  private:
    Value Pop() {
        // An empty stack yields Unknown rather than failing, so a block that pops too much runs
        // on.
        if (stack_.empty()) return {};
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }

    // Truthiness of a known value; nullopt-like through `known`.
    bool Truthy(const Value& v, bool& known) const {
        known = true;
        switch (v.kind) {
            case Value::Kind::Number:
                return v.number != 0 && !std::isnan(v.number);
            case Value::Kind::Bool:
                return v.number != 0;
            case Value::Kind::String:
                // From version 7 a string is true when it is not empty, before that when its
                // numeric value is not zero: "0" is true in 7 but false in 6, and so is "abc".
                if (version_ >= 7) return !v.text.empty();
                return std::atof(v.text.c_str()) != 0;
            case Value::Kind::Null:
            case Value::Kind::Undefined:
                return false;
            case Value::Kind::Unknown:
                break;
        }
        known = false;
        return false;
    }

    // Pushes the payload's typed values in order. A value cut short by the end of the payload is
    // not pushed.
    void DoPush(std::span<const uint8_t> payload) {
        Cursor c{payload};
        while (c.pos < payload.size() && c.ok) {
            Value v;
            uint8_t type = c.U8();
            switch (type) {
                case 0:
                    v.kind = Value::Kind::String;
                    v.text = c.String();
                    break;
                case 1:
                    v.kind = Value::Kind::Number;
                    v.number = std::bit_cast<float>(c.U32());
                    break;
                case 2:
                    v.kind = Value::Kind::Null;
                    break;
                case 3:
                    v.kind = Value::Kind::Undefined;
                    break;
                case 4:
                    // The register number is read only to step over it; an Unknown is still pushed
                    // so that the stack depth stays right.
                    c.U8();
                    break;  // register: unknown
                case 5:
                    v.kind = Value::Kind::Bool;
                    v.number = c.U8() != 0;
                    break;
                case 6: {
                    // The high half is stored first: 1.0 arrives as 0x3FF00000, then 0.
                    uint64_t hi = c.U32(), lo = c.U32();
                    v.kind = Value::Kind::Number;
                    v.number = std::bit_cast<double>((hi << 32) | lo);
                    break;
                }
                case 7:
                    v.kind = Value::Kind::Number;
                    v.number = static_cast<int32_t>(c.U32());
                    break;
                case 8:
                case 9: {
                    size_t i = type == 8 ? c.U8() : c.U16();
                    // An index outside the pool leaves the value Unknown, but it still takes its
                    // place on the stack.
                    if (i < pool_.size()) {
                        v.kind = Value::Kind::String;
                        v.text = pool_[i];
                    }
                    break;
                }
                default:
                    // The length of an unrecognised type is not known, so the rest of the payload
                    // cannot be read.
                    c.ok = false;
                    break;
            }
            // The bound keeps a looping block from growing the stack without end; values beyond it
            // are dropped.
            if (c.ok && stack_.size() < 4096) stack_.push_back(std::move(v));
        }
    }

    void Goto2(const Value& v, bool play, uint16_t bias) {
        if (!target_) return;
        ActionTarget* t = target_;
        if (v.kind == Value::Kind::Number) {
            // NaN and infinities must leave here, since clamping does not turn NaN into a number
            // that can be cast.
            if (!std::isfinite(v.number)) return;
            // Frames on the stack count from 1, those of GotoFrame from 0: 5 with a bias of 10
            // goes to frame 14. The clamp keeps the result within 32 bits.
            double f = std::floor(v.number) - 1 + bias;
            t->GotoFrame(static_cast<int32_t>(std::clamp(f, 0.0, 1e9)));
        } else if (v.kind == Value::Kind::String) {
            std::string_view s = v.text;
            // The text before the last colon names another target, used for this jump only;
            // target_ stays as it is. With no bias, "a:5" goes to frame 4 of "a".
            size_t colon = s.rfind(':');
            if (colon != std::string_view::npos) {
                t = t->ResolveTarget(s.substr(0, colon));
                if (!t) return;
                s = s.substr(colon + 1);
            }
            char* end = nullptr;
            std::string str(s);
            double n = std::strtod(str.c_str(), &end);
            // Only a text that is a number to its last character counts as a frame; "12a" is tried
            // as a label.
            if (!str.empty() && end && *end == 0) {
                if (!std::isfinite(n)) return;
                t->GotoFrame(static_cast<int32_t>(std::clamp(std::floor(n) - 1 + bias, 0.0, 1e9)));
            } else if (!t->GotoLabel(s)) {
                return;
            }
        } else {
            return;
        }
        // Reached only after a jump was made, so an unknown label leaves the target playing or
        // stopped as it was.
        if (play)
            t->Play();
        else
            t->Stop();
    }

    // Executes one record; `next` may be changed by jumps. False ends the block.
    bool Execute(const ActionRecord& rec, size_t& next) {
        Cursor c{rec.payload};
        switch (rec.code) {
            case kPlay:
                if (target_) target_->Play();
                break;
            case kStop:
                if (target_) target_->Stop();
                break;
            case kStopSounds:
                original_.StopSounds();  // every sound of the movie, whatever the target
                break;
            case kNextFrame:
                if (target_) {
                    // On the last frame there is nowhere to go, yet the target still stops: with
                    // 10 frames, frame 9 stays.
                    if (target_->CurrentFrame() + 1 < target_->FrameCount())
                        target_->GotoFrame(target_->CurrentFrame() + 1);
                    target_->Stop();
                }
                break;
            case kPrevFrame:
                if (target_) {
                    if (target_->CurrentFrame() > 0)
                        target_->GotoFrame(target_->CurrentFrame() - 1);
                    target_->Stop();
                }
                break;
            case kGotoFrame:
                if (target_) {
                    // This operand already counts from 0, so unlike in Goto2 nothing is
                    // subtracted.
                    target_->GotoFrame(c.U16());
                    target_->Stop();
                }
                break;
            case kGotoLabel:
                if (target_ && target_->GotoLabel(c.String())) target_->Stop();
                break;
            case kSetTarget:
                SetTarget(c.String());
                break;
            case kSetTarget2: {
                Value v = Pop();
                // A target that is not a known string sets none, so later commands are dropped
                // rather than sent to the wrong timeline.
                if (v.kind == Value::Kind::String)
                    SetTarget(v.text);
                else
                    target_ = nullptr;
                break;
            }
            case kGotoFrame2: {
                uint8_t flags = c.U8();
                // The bias is present only when bit 2 is set; bit 1 chooses between playing and
                // stopping after the jump. Flags of 3 mean both a bias and playing.
                uint16_t bias = (flags & 2) ? c.U16() : 0;
                Goto2(Pop(), flags & 1, bias);
                break;
            }
            case kConstantPool: {
                // A new pool replaces the old one; the indexes in later pushes refer to it.
                pool_.clear();
                uint16_t n = c.U16();
                // Testing ok ends the loop at the first string that runs off the payload, however
                // large the stated count is.
                for (uint16_t i = 0; i < n && c.ok; ++i)
                    pool_.push_back(c.String());
                break;
            }
            case kPush:
                DoPush(rec.payload);
                break;
            case kPop:
                Pop();
                break;
            case kNot: {
                bool known = false;
                bool t = Truthy(Pop(), known);
                Value v;
                // The negation of an Unknown stays Unknown, and is pushed so that a following kIf
                // finds its operand.
                if (known) {
                    v.kind = Value::Kind::Bool;
                    v.number = t ? 0 : 1;
                }
                stack_.push_back(v);
                break;
            }
            case kWaitForFrame:
                break;  // every frame is loaded: go on
            case kWaitForFrame2:
                // The operand must come off the stack even though the wait itself has no effect.
                Pop();
                break;
            case kJump: {
                int16_t off = static_cast<int16_t>(c.U16());
                return JumpTo(next, off);
            }
            case kIf: {
                int16_t off = static_cast<int16_t>(c.U16());
                bool known = false;
                // An Unknown condition does not jump; the run goes on with the next record.
                if (Truthy(Pop(), known) && known) return JumpTo(next, off);
                break;
            }
            case kDefineFunction:
            case kDefineFunction2: {
                // The body follows the record; it runs only when called.
                size_t size = CodeSize(rec);
                // next is at most the block size after a successful read, so the subtraction
                // cannot wrap. A body that reaches past the block ends the run.
                if (size > block_.size() - next) return false;
                next += size;
                // What the definition leaves on the stack is not tracked, so later pops yield
                // Unknown instead of a stale value.
                stack_.clear();
                break;
            }
            case kWith: {
                // The payload holds the length of the body, and the object it would act on is
                // popped.
                size_t size = c.U16();
                Pop();
                if (size > block_.size() - next) return false;
                next += size;  // the body acts on an object we do not know
                break;
            }
            default:
                // Any other action: its effect on the stack is unknown.
                stack_.clear();
                break;
        }
        return true;
    }

    bool JumpTo(size_t& next, int16_t off) {
        // The offset counts from the end of the jump record: with next at 15, -15 returns to the
        // start. Signed 64-bit arithmetic lets a negative result be seen. Landing exactly on the
        // block's end is allowed, and the next read then ends the run.
        int64_t to = static_cast<int64_t>(next) + off;
        if (to < 0 || to > static_cast<int64_t>(block_.size())) return false;
        next = static_cast<size_t>(to);
        return true;
    }

    static size_t CodeSize(const ActionRecord& rec) {
        FunctionHeader h;
        return DecodeFunction(static_cast<Action>(rec.code), rec.payload, h) ? h.codeSize : 0;
    }

    void SetTarget(const std::string& path) {
        // Paths are resolved from the block's original target, not the current one, so successive
        // changes do not nest. An empty path returns to the original.
        target_ = path.empty() ? &original_ : original_.ResolveTarget(path);
    }

    std::span<const uint8_t> block_;
    ActionTarget& original_;
    // Null while no target is resolved; the timeline commands check it and do nothing.
    ActionTarget* target_;
    int version_;
    std::vector<Value> stack_;
    std::vector<std::string> pool_;
    // Refers to the runner's own counter, so steps used here are gone for the frame's later
    // blocks.
    int& frameSteps_;
};

}  // namespace

// Must be called before the blocks of each frame; once the allowance is used up, Run executes
// nothing.
void TimelineControlRunner::BeginFrameStep() {
    stepsLeft_ = limits::kMaxActionStepsPerFrame;
}

void TimelineControlRunner::Run(std::span<const uint8_t> block, ActionTarget& target) {
    Machine(block, target, swfVersion_, stepsLeft_).Run();
}

}  // namespace zel::swf
