/*
 * Holds one constant table that describes each action, two lookups into it, and the decoders that
 * turn an action's payload bytes into plain structs. The lookup by code goes through an index
 * built at compile time; the lookup by name scans the table. Apart from the URL flags, which
 * arrive as a single byte, each decoder wraps its payload in a PayloadCursor and reads the fields
 * strictly in stored order. The cursor's ok flag is the shared error state: once a read runs past
 * the end it stays false, so a decoder can read on and report the failure at the end.
 */
#include "swf/actions/action_set.h"

#include <algorithm>
#include <array>
#include <bit>

namespace zel::swf {
namespace {

using O = Operands;
using A = Action;

// Rows stand in ascending order of code, which AllActions promises its callers; a new action has
// to go in at its place. End has no row, so looking up code 0 gives nullptr. Call is the one row
// with a code above 0x80 and no operands.
constexpr ActionInfo kActions[] = {
    {A::NextFrame, "NextFrame", O::None, 3},
    {A::PreviousFrame, "PreviousFrame", O::None, 3},
    {A::Play, "Play", O::None, 3},
    {A::Stop, "Stop", O::None, 3},
    {A::ToggleQuality, "ToggleQuality", O::None, 3},
    {A::StopSounds, "StopSounds", O::None, 3},
    {A::Add, "Add", O::None, 4},
    {A::Subtract, "Subtract", O::None, 4},
    {A::Multiply, "Multiply", O::None, 4},
    {A::Divide, "Divide", O::None, 4},
    {A::Equals, "Equals", O::None, 4},
    {A::Less, "Less", O::None, 4},
    {A::And, "And", O::None, 4},
    {A::Or, "Or", O::None, 4},
    {A::Not, "Not", O::None, 4},
    {A::StringEquals, "StringEquals", O::None, 4},
    {A::StringLength, "StringLength", O::None, 4},
    {A::StringExtract, "StringExtract", O::None, 4},
    {A::Pop, "Pop", O::None, 4},
    {A::ToInteger, "ToInteger", O::None, 4},
    {A::GetVariable, "GetVariable", O::None, 4},
    {A::SetVariable, "SetVariable", O::None, 4},
    {A::SetTarget2, "SetTarget2", O::None, 4},
    {A::StringAdd, "StringAdd", O::None, 4},
    {A::GetProperty, "GetProperty", O::None, 4},
    {A::SetProperty, "SetProperty", O::None, 4},
    {A::CloneSprite, "CloneSprite", O::None, 4},
    {A::RemoveSprite, "RemoveSprite", O::None, 4},
    {A::Trace, "Trace", O::None, 4},
    {A::StartDrag, "StartDrag", O::None, 4},
    {A::EndDrag, "EndDrag", O::None, 4},
    {A::StringLess, "StringLess", O::None, 4},
    {A::Throw, "Throw", O::None, 7},
    {A::CastOp, "CastOp", O::None, 7},
    {A::ImplementsOp, "ImplementsOp", O::None, 7},
    {A::FSCommand2, "FSCommand2", O::None, 7},
    {A::RandomNumber, "RandomNumber", O::None, 4},
    {A::MBStringLength, "MBStringLength", O::None, 4},
    {A::CharToAscii, "CharToAscii", O::None, 4},
    {A::AsciiToChar, "AsciiToChar", O::None, 4},
    {A::GetTime, "GetTime", O::None, 4},
    {A::MBStringExtract, "MBStringExtract", O::None, 4},
    {A::MBCharToAscii, "MBCharToAscii", O::None, 4},
    {A::MBAsciiToChar, "MBAsciiToChar", O::None, 4},
    {A::Delete, "Delete", O::None, 5},
    {A::Delete2, "Delete2", O::None, 5},
    {A::DefineLocal, "DefineLocal", O::None, 5},
    {A::CallFunction, "CallFunction", O::None, 5},
    {A::Return, "Return", O::None, 5},
    {A::Modulo, "Modulo", O::None, 5},
    {A::NewObject, "NewObject", O::None, 5},
    {A::DefineLocal2, "DefineLocal2", O::None, 5},
    {A::InitArray, "InitArray", O::None, 5},
    {A::InitObject, "InitObject", O::None, 5},
    {A::TypeOf, "TypeOf", O::None, 5},
    {A::TargetPath, "TargetPath", O::None, 5},
    {A::Enumerate, "Enumerate", O::None, 5},
    {A::Add2, "Add2", O::None, 5},
    {A::Less2, "Less2", O::None, 5},
    {A::Equals2, "Equals2", O::None, 5},
    {A::ToNumber, "ToNumber", O::None, 5},
    {A::ToString, "ToString", O::None, 5},
    {A::PushDuplicate, "PushDuplicate", O::None, 5},
    {A::StackSwap, "StackSwap", O::None, 5},
    {A::GetMember, "GetMember", O::None, 5},
    {A::SetMember, "SetMember", O::None, 5},
    {A::Increment, "Increment", O::None, 5},
    {A::Decrement, "Decrement", O::None, 5},
    {A::CallMethod, "CallMethod", O::None, 5},
    {A::NewMethod, "NewMethod", O::None, 5},
    {A::InstanceOf, "InstanceOf", O::None, 6},
    {A::Enumerate2, "Enumerate2", O::None, 6},
    {A::BitAnd, "BitAnd", O::None, 5},
    {A::BitOr, "BitOr", O::None, 5},
    {A::BitXor, "BitXor", O::None, 5},
    {A::BitLShift, "BitLShift", O::None, 5},
    {A::BitRShift, "BitRShift", O::None, 5},
    {A::BitURShift, "BitURShift", O::None, 5},
    {A::StrictEquals, "StrictEquals", O::None, 6},
    {A::Greater, "Greater", O::None, 6},
    {A::StringGreater, "StringGreater", O::None, 6},
    {A::Extends, "Extends", O::None, 7},
    {A::GotoFrame, "GotoFrame", O::Frame, 3},
    {A::GetURL, "GetURL", O::Url, 3},
    {A::StoreRegister, "StoreRegister", O::Register, 5},
    {A::ConstantPool, "ConstantPool", O::ConstantPool, 5},
    {A::StrictMode, "StrictMode", O::Byte, 5},
    {A::WaitForFrame, "WaitForFrame", O::WaitForFrame, 3},
    {A::SetTarget, "SetTarget", O::String, 3},
    {A::GotoLabel, "GotoLabel", O::String, 3},
    {A::WaitForFrame2, "WaitForFrame2", O::Skip, 4},
    {A::DefineFunction2, "DefineFunction2", O::DefineFunction2, 7},
    {A::Try, "Try", O::Try, 7},
    {A::With, "With", O::With, 5},
    {A::Push, "Push", O::Push, 4},
    {A::Jump, "Jump", O::Branch, 4},
    {A::GetURL2, "GetURL2", O::UrlMethod, 4},
    {A::DefineFunction, "DefineFunction", O::DefineFunction, 5},
    {A::If, "If", O::Branch, 4},
    {A::Call, "Call", O::None, 4},
    {A::GotoFrame2, "GotoFrame2", O::GotoFrame2, 4},
};

// Codes sorted, for the lookup by code.
constexpr auto kByCode = [] {
    std::array<int16_t, 256> t{};
    // -1 marks a code without a row. It can't be left at the zero fill, because 0 is the valid
    // index of NextFrame.
    t.fill(-1);
    for (size_t i = 0; i < std::size(kActions); ++i)
        t[static_cast<uint8_t>(kActions[i].code)] = static_cast<int16_t>(i);
    return t;
}();

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes only the start of b and would read
    // past its end if b were shorter.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   // Folds A to Z by hand, so the result doesn't depend on the locale and bytes
                   // outside ASCII must match exactly.
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

}  // namespace

const ActionInfo* FindAction(uint8_t code) {
    // The index has 256 entries, one for each value of a uint8_t, so no range check is needed.
    int16_t i = kByCode[code];
    return i < 0 ? nullptr : &kActions[i];
}

const ActionInfo* FindAction(std::string_view name) {
    for (const ActionInfo& a : kActions) {
        // The pointer refers to the constant table and stays valid for the whole run; callers
        // don't own it.
        if (EqualsIgnoreCase(a.name, name)) return &a;
    }
    return nullptr;
}

std::span<const ActionInfo> AllActions() {
    return kActions;
}

uint8_t PayloadCursor::U8() {
    if (pos >= data.size()) {
        // A read past the end yields 0 and leaves pos where it is, so later reads fail as well and
        // nothing beyond the span is touched.
        ok = false;
        return 0;
    }
    return data[pos++];
}

uint16_t PayloadCursor::U16() {
    // The low byte is read in its own statement because the operands of | have no fixed order of
    // evaluation. Bytes 34 12 give 0x1234.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
}

uint32_t PayloadCursor::U32() {
    uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
}

std::string PayloadCursor::String() {
    size_t start = pos;
    while (pos < data.size() && data[pos] != 0)
        ++pos;
    // Without a terminator the text runs to the end of the data and is still returned, but ok
    // turns false. With one, pos moves past the zero byte to the next field.
    std::string s(reinterpret_cast<const char*>(data.data()) + start, pos - start);
    if (pos < data.size())
        ++pos;
    else
        ok = false;
    return s;
}

// Values are appended to out, which isn't cleared. On failure the values decoded before the bad
// one remain. An empty payload succeeds and adds nothing.
bool DecodePush(std::span<const uint8_t> payload, std::vector<PushValue>& out) {
    PayloadCursor c{payload};
    while (!c.AtEnd()) {
        PushValue v;
        uint8_t type = c.U8();
        // Checked before the cast, so the switch below sees only the ten named types. The size of
        // an unknown type's value isn't known, so decoding can't skip it and go on.
        if (type > 9) return false;
        v.type = static_cast<PushValue::Type>(type);
        switch (v.type) {
            case PushValue::Type::String:
                v.text = c.String();
                break;
            case PushValue::Type::Float:
                // The four bytes are reinterpreted as an IEEE float, not converted as an integer,
                // then widened to double without loss.
                v.number = std::bit_cast<float>(c.U32());
                break;
            case PushValue::Type::Null:
            case PushValue::Type::Undefined:
                break;
            case PushValue::Type::Register:
            case PushValue::Type::Constant8:
                v.index = c.U8();
                break;
            case PushValue::Type::Boolean:
                v.number = c.U8() != 0 ? 1 : 0;
                break;
            case PushValue::Type::Double: {
                // The high 32 bits first, each half little-endian.
                uint64_t hi = c.U32();
                uint64_t lo = c.U32();
                // For 1.0 the bytes are 00 00 F0 3F 00 00 00 00: hi becomes 0x3FF00000 and lo 0.
                v.number = std::bit_cast<double>((hi << 32) | lo);
                break;
            }
            case PushValue::Type::Integer:
                // The cast to a signed type comes before the widening to double: FF FF FF FF gives
                // -1, not 4294967295.
                v.number = static_cast<int32_t>(c.U32());
                break;
            case PushValue::Type::Constant16:
                v.index = c.U16();
                break;
        }
        // Tested before the push, so a value cut short by the end of the payload never reaches
        // out.
        if (!c.ok) return false;
        out.push_back(std::move(v));
    }
    return true;
}

bool DecodeConstantPool(std::span<const uint8_t> payload, std::vector<std::string>& out) {
    PayloadCursor c{payload};
    uint16_t n = c.U16();
    // Each string takes at least its terminator: a count beyond the bytes is
    // caught before anything is reserved.
    out.reserve(std::min<size_t>(n, payload.size()));
    // Stops at the first string that fails, so a count of 65535 over a few bytes costs only a few
    // rounds. Bytes left after the last string are ignored.
    for (uint16_t i = 0; i < n && c.ok; ++i) {
        std::string s = c.String();
        if (c.ok) out.push_back(std::move(s));
    }
    return c.ok;
}

bool DecodeFunction(Action code, std::span<const uint8_t> payload, FunctionHeader& out) {
    PayloadCursor c{payload};
    // Any code other than DefineFunction2 is read in the DefineFunction layout.
    bool two = code == Action::DefineFunction2;
    out.name = c.String();
    uint16_t n = c.U16();
    // The register count and flags sit between the parameter count and the parameters, so they
    // must be read here, before the loop.
    if (two) {
        out.registerCount = c.U8();
        out.flags = c.U16();
    }
    for (uint16_t i = 0; i < n && c.ok; ++i) {
        FunctionHeader::Param p;
        if (two) p.reg = c.U8();
        p.name = c.String();
        if (c.ok) out.params.push_back(std::move(p));
    }
    // Read even after a failed parameter: the cursor is then at the end, the size comes out as 0
    // and the result is false.
    out.codeSize = c.U16();
    return c.ok;
}

bool DecodeTry(std::span<const uint8_t> payload, TryHeader& out) {
    PayloadCursor c{payload};
    uint8_t flags = c.U8();
    out.hasCatch = flags & 1;
    out.hasFinally = flags & 2;
    out.catchInRegister = flags & 4;
    out.trySize = c.U16();
    out.catchSize = c.U16();
    out.finallySize = c.U16();
    // Flag 4 alone picks the form of the last field, which is read even when hasCatch is false.
    // Flags of 5 mean a catch block, its value in a register and no finally block.
    if (out.catchInRegister)
        out.catchRegister = c.U8();
    else
        out.catchName = c.String();
    return c.ok;
}

bool DecodeGotoFrame2(std::span<const uint8_t> payload, GotoFrame2Operands& out) {
    PayloadCursor c{payload};
    uint8_t flags = c.U8();
    out.play = flags & 1;
    out.hasBias = flags & 2;
    // The bias is present only with flag 2; otherwise sceneBias keeps the value the caller passed
    // in. Bytes 03 0A 00 give play, with a bias of 10.
    if (out.hasBias) out.sceneBias = c.U16();
    return c.ok;
}

UrlFlags DecodeUrlFlags(uint8_t flags) {
    UrlFlags f;
    // The low two bits are the method and the top two the switches; the four between are dropped.
    // 0x42 gives method 2 with loadTarget set and loadVariables clear.
    f.method = flags & 3;
    f.loadTarget = flags & 0x40;
    f.loadVariables = flags & 0x80;
    return f;
}

}  // namespace zel::swf
