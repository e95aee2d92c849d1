// An action block decoded for running: each action is decoded the first time
// it runs, by its byte offset (jumps land on any offset), and kept; pushed
// literals become values once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "swf/actions/action_set.h"
#include "swf/avm1/value.h"

namespace zel::swf::avm1 {

struct PushItem {
    enum class Kind : uint8_t { Literal, Register, Constant };
    Kind kind = Kind::Literal;
    uint16_t index = 0;
    Value literal;
};

struct Op {
    Action code = Action::End;
    bool valid = true;    // false: a record that does not decode (ends the block)
    uint32_t offset = 0;  // of the action
    uint32_t next = 0;    // offset of the action after it
    uint32_t aux = 0;     // index into the program's side tables, or a small operand
    int32_t branch = 0;   // Jump, If: the target offset
};

struct FunctionInfo {
    FunctionHeader header;
    std::vector<std::pair<uint8_t, Str>> params;
    Str name;
};

struct Program {
    std::span<const uint8_t> code;
    int version = 0;
    // Keeps the bytes alive when they are not the main movie's.
    std::shared_ptr<const void> owner;

    std::deque<Op> ops;           // stable: an op runs while others decode
    std::vector<const Op*> opAt;  // byte offset -> its op (null: not decoded)
    std::vector<std::vector<PushItem>> pushes;
    std::vector<std::vector<Str>> pools;
    std::vector<FunctionInfo> functions;
    std::vector<TryHeader> tries;
    std::vector<Str> strings;  // GotoLabel, SetTarget, GetURL operands

    // The op at `offset`, decoding it if needed; nullptr past the end or at
    // ActionEnd.
    const Op* At(uint32_t offset) {
        if (offset < opAt.size()) {
            if (const Op* o = opAt[offset]) return o->valid ? o : nullptr;
        }
        return Decode(offset);
    }

  private:
    const Op* Decode(uint32_t offset);
};

}  // namespace zel::swf::avm1
