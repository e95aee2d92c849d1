// The action set of SWF 3 to 8: each action's code, name and operand layout,
// defined once for the reader, the script machine, the disassembler and the
// writer's assembler. Codes from 0x80 on carry a payload whose layout is the
// action's `Operands`; the Decode functions read those payloads (and the
// writer's Encode functions write them) in one form shared by all users.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::swf {

enum class Action : uint8_t {
    End = 0x00,
    NextFrame = 0x04,
    PreviousFrame = 0x05,
    Play = 0x06,
    Stop = 0x07,
    ToggleQuality = 0x08,
    StopSounds = 0x09,
    Add = 0x0A,
    Subtract = 0x0B,
    Multiply = 0x0C,
    Divide = 0x0D,
    Equals = 0x0E,
    Less = 0x0F,
    And = 0x10,
    Or = 0x11,
    Not = 0x12,
    StringEquals = 0x13,
    StringLength = 0x14,
    StringExtract = 0x15,
    Pop = 0x17,
    ToInteger = 0x18,
    GetVariable = 0x1C,
    SetVariable = 0x1D,
    SetTarget2 = 0x20,
    StringAdd = 0x21,
    GetProperty = 0x22,
    SetProperty = 0x23,
    CloneSprite = 0x24,
    RemoveSprite = 0x25,
    Trace = 0x26,
    StartDrag = 0x27,
    EndDrag = 0x28,
    StringLess = 0x29,
    Throw = 0x2A,
    CastOp = 0x2B,
    ImplementsOp = 0x2C,
    FSCommand2 = 0x2D,
    RandomNumber = 0x30,
    MBStringLength = 0x31,
    CharToAscii = 0x32,
    AsciiToChar = 0x33,
    GetTime = 0x34,
    MBStringExtract = 0x35,
    MBCharToAscii = 0x36,
    MBAsciiToChar = 0x37,
    Delete = 0x3A,
    Delete2 = 0x3B,
    DefineLocal = 0x3C,
    CallFunction = 0x3D,
    Return = 0x3E,
    Modulo = 0x3F,
    NewObject = 0x40,
    DefineLocal2 = 0x41,
    InitArray = 0x42,
    InitObject = 0x43,
    TypeOf = 0x44,
    TargetPath = 0x45,
    Enumerate = 0x46,
    Add2 = 0x47,
    Less2 = 0x48,
    Equals2 = 0x49,
    ToNumber = 0x4A,
    ToString = 0x4B,
    PushDuplicate = 0x4C,
    StackSwap = 0x4D,
    GetMember = 0x4E,
    SetMember = 0x4F,
    Increment = 0x50,
    Decrement = 0x51,
    CallMethod = 0x52,
    NewMethod = 0x53,
    InstanceOf = 0x54,
    Enumerate2 = 0x55,
    BitAnd = 0x60,
    BitOr = 0x61,
    BitXor = 0x62,
    BitLShift = 0x63,
    BitRShift = 0x64,
    BitURShift = 0x65,
    StrictEquals = 0x66,
    Greater = 0x67,
    StringGreater = 0x68,
    Extends = 0x69,
    GotoFrame = 0x81,
    GetURL = 0x83,
    StoreRegister = 0x87,
    ConstantPool = 0x88,
    StrictMode = 0x89,
    WaitForFrame = 0x8A,
    SetTarget = 0x8B,
    GotoLabel = 0x8C,
    WaitForFrame2 = 0x8D,
    DefineFunction2 = 0x8E,
    Try = 0x8F,
    With = 0x94,
    Push = 0x96,
    Jump = 0x99,
    GetURL2 = 0x9A,
    DefineFunction = 0x9B,
    If = 0x9D,
    Call = 0x9E,
    GotoFrame2 = 0x9F,
};

// How an action's payload is laid out.
enum class Operands : uint8_t {
    None,             // no payload (codes below 0x80)
    Frame,            // u16 frame (GotoFrame)
    String,           // one string (GotoLabel, SetTarget)
    Url,              // url string, target string (GetURL)
    WaitForFrame,     // u16 frame, u8 skip count
    Skip,             // u8 skip count (WaitForFrame2)
    Branch,           // s16 offset from the next action (Jump, If)
    Register,         // u8 register (StoreRegister)
    Byte,             // u8 (StrictMode)
    UrlMethod,        // u8 flags (GetURL2)
    GotoFrame2,       // u8 flags, u16 scene bias when flag 2
    Push,             // typed values up to the end
    ConstantPool,     // u16 count, that many strings
    DefineFunction,   // name, u16 n, n names, u16 code size
    DefineFunction2,  // name, u16 n, u8 registers, u16 flags, n (u8, name), u16 code size
    With,             // u16 code size
    Try,              // u8 flags, u16 try/catch/finally sizes, catch name or register
};

struct ActionInfo {
    Action code;
    std::string_view name;
    Operands operands;
    uint8_t version;  // the first SWF version that has it
};

// The action with that code; nullptr for a code no version defines.
const ActionInfo* FindAction(uint8_t code);
// By name, ignoring ASCII case; nullptr when none has it.
const ActionInfo* FindAction(std::string_view name);
// Every defined action, in order of code.
std::span<const ActionInfo> AllActions();

// ---- Payloads -------------------------------------------------------------
// Each Decode reads a whole payload; false when it is short or malformed (the
// out-parameter then holds what was read). Strings are taken as bytes.

struct PushValue {
    enum class Type : uint8_t {
        String = 0,
        Float = 1,
        Null = 2,
        Undefined = 3,
        Register = 4,
        Boolean = 5,
        Double = 6,
        Integer = 7,
        Constant8 = 8,
        Constant16 = 9,
    };
    Type type = Type::Undefined;
    double number = 0;   // Float, Double, Integer, Boolean (0 or 1)
    std::string text;    // String
    uint16_t index = 0;  // Register, Constant8, Constant16
    friend bool operator==(const PushValue&, const PushValue&) = default;
};
bool DecodePush(std::span<const uint8_t> payload, std::vector<PushValue>& out);

bool DecodeConstantPool(std::span<const uint8_t> payload, std::vector<std::string>& out);

// DefineFunction2 flags.
namespace function_flags {
inline constexpr uint16_t kPreloadThis = 0x0001;
inline constexpr uint16_t kSuppressThis = 0x0002;
inline constexpr uint16_t kPreloadArguments = 0x0004;
inline constexpr uint16_t kSuppressArguments = 0x0008;
inline constexpr uint16_t kPreloadSuper = 0x0010;
inline constexpr uint16_t kSuppressSuper = 0x0020;
inline constexpr uint16_t kPreloadRoot = 0x0040;
inline constexpr uint16_t kPreloadParent = 0x0080;
inline constexpr uint16_t kPreloadGlobal = 0x0100;
}  // namespace function_flags

// DefineFunction and DefineFunction2 in one form; DefineFunction has no
// registers and no flags (each parameter's register is 0).
struct FunctionHeader {
    std::string name;
    struct Param {
        uint8_t reg = 0;  // 0: a local variable by name
        std::string name;
        friend bool operator==(const Param&, const Param&) = default;
    };
    std::vector<Param> params;
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    uint16_t codeSize = 0;  // bytes of the body, which follows the action
    friend bool operator==(const FunctionHeader&, const FunctionHeader&) = default;
};
bool DecodeFunction(Action code, std::span<const uint8_t> payload, FunctionHeader& out);

struct TryHeader {
    bool catchInRegister = false;
    bool hasCatch = false;
    bool hasFinally = false;
    uint16_t trySize = 0, catchSize = 0, finallySize = 0;
    std::string catchName;
    uint8_t catchRegister = 0;
    friend bool operator==(const TryHeader&, const TryHeader&) = default;
};
bool DecodeTry(std::span<const uint8_t> payload, TryHeader& out);

struct GotoFrame2Operands {
    bool play = false;
    uint16_t sceneBias = 0;
    bool hasBias = false;
    friend bool operator==(const GotoFrame2Operands&, const GotoFrame2Operands&) = default;
};
bool DecodeGotoFrame2(std::span<const uint8_t> payload, GotoFrame2Operands& out);

// GetURL2 flags: method 0 none, 1 GET, 2 POST; target a clip; load variables.
struct UrlFlags {
    uint8_t method = 0;
    bool loadTarget = false;
    bool loadVariables = false;
    friend bool operator==(const UrlFlags&, const UrlFlags&) = default;
};
UrlFlags DecodeUrlFlags(uint8_t flags);

// The null-terminated strings and small integers of the other layouts.
struct PayloadCursor {
    std::span<const uint8_t> data;
    size_t pos = 0;
    bool ok = true;  // false once a read ran past the end
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    std::string String();
    bool AtEnd() const { return pos >= data.size(); }
};

}  // namespace zel::swf
