/*
 * Turns the bytes of action code into ops, one at a time and as they are asked for. Decode reads
 * the record at an offset, converts its payload, and puts operands too big for an Op into side
 * lists, with op.aux as the index there. The op is also entered in opAt under its offset; Decode
 * does not look there itself, so calling it again for an offset decodes anew.
 */
#include "swf/avm1/program.h"

#include "swf/actions/action_reader.h"

namespace zel::swf::avm1 {

// Strings of SWF 5 and earlier movies are in the system's code page; later
// ones are UTF-8.
Str MovieString(const std::string& bytes, int version);

namespace {

// Literals are converted once, here. Registers and pool constants stay as indices, because their
// values depend on what has run before the push.
PushItem MakeItem(const PushValue& v, int version) {
    PushItem it;
    switch (v.type) {
        case PushValue::Type::String:
            it.literal = Value(MovieString(v.text, version));
            break;
        case PushValue::Type::Float:
        case PushValue::Type::Double:
        case PushValue::Type::Integer:
            it.literal = Value(v.number);
            break;
        case PushValue::Type::Null:
            it.literal = Value::Null();
            break;
        case PushValue::Type::Undefined:
            break;
        case PushValue::Type::Boolean:
            it.literal = Value(v.number != 0);
            break;
        case PushValue::Type::Register:
            it.kind = PushItem::Kind::Register;
            it.index = v.index;
            break;
        case PushValue::Type::Constant8:
        case PushValue::Type::Constant16:
            it.kind = PushItem::Kind::Constant;
            it.index = v.index;
            break;
    }
    return it;
}

}  // namespace

const Op* Program::Decode(uint32_t offset) {
    if (offset >= code.size()) return nullptr;
    // One slot per byte of code, since a jump may land on any offset; made at the first decode.
    if (opAt.empty()) opAt.assign(code.size(), nullptr);
    ActionRecord r;
    Op op;
    op.offset = offset;
    if (!ReadActionRecord(code, offset, r)) {
        op.valid = false;
    } else {
        op.code = static_cast<Action>(r.code);
        op.next = static_cast<uint32_t>(r.next);
        PayloadCursor c{r.payload};
        switch (op.code) {
            case Action::Push: {
                std::vector<PushValue> values;
                DecodePush(r.payload, values);  // a bad item ends the list
                std::vector<PushItem> items;
                items.reserve(values.size());
                for (const PushValue& v : values)
                    items.push_back(MakeItem(v, version));
                // Taken before push_back, so it is the position of the new list: with 3 lists
                // stored, aux is 3.
                op.aux = static_cast<uint32_t>(pushes.size());
                pushes.push_back(std::move(items));
                break;
            }
            case Action::ConstantPool: {
                std::vector<std::string> pool;
                DecodeConstantPool(r.payload, pool);
                std::vector<Str> strs;
                strs.reserve(pool.size());
                for (const std::string& s : pool)
                    strs.push_back(MovieString(s, version));
                op.aux = static_cast<uint32_t>(pools.size());
                pools.push_back(std::move(strs));
                break;
            }
            case Action::Jump:
            case Action::If: {
                auto off = static_cast<int16_t>(c.U16());
                // The offset is signed and counts from the end of this record: with next at 15,
                // 0xFFF6 (-10) leads to 5. The target is not compared with the code's size at this
                // point.
                op.branch = static_cast<int32_t>(r.next) + off;
                if (!c.ok) op.valid = false;
                break;
            }
            case Action::DefineFunction:
            case Action::DefineFunction2: {
                FunctionInfo f;
                // On failure nothing is stored, so only a valid op has an entry in functions
                // behind its aux.
                if (!DecodeFunction(op.code, r.payload, f.header)) {
                    op.valid = false;
                    break;
                }
                f.name = MovieString(f.header.name, version);
                for (const auto& p : f.header.params)
                    f.params.emplace_back(p.reg, MovieString(p.name, version));
                op.aux = static_cast<uint32_t>(functions.size());
                functions.push_back(std::move(f));
                break;
            }
            case Action::Try: {
                TryHeader t;
                if (!DecodeTry(r.payload, t)) {
                    op.valid = false;
                    break;
                }
                op.aux = static_cast<uint32_t>(tries.size());
                tries.push_back(std::move(t));
                break;
            }
            case Action::With:
            case Action::GotoFrame:
            case Action::WaitForFrame:
                op.aux = c.U16();
                if (op.code == Action::WaitForFrame) op.branch = c.U8();
                break;
            case Action::WaitForFrame2:
            case Action::StoreRegister:
            case Action::GetURL2:
            case Action::GotoFrame2:
                // GotoFrame2: flags in aux, the bias in branch.
                op.aux = c.U8();
                // Bit 2 of the flags says that a bias follows: flags 3 read it, flags 1 leave
                // branch at its default.
                if (op.code == Action::GotoFrame2 && (op.aux & 2)) op.branch = c.U16();
                break;
            case Action::GotoLabel:
            case Action::SetTarget:
                op.aux = static_cast<uint32_t>(strings.size());
                strings.push_back(MovieString(c.String(), version));
                break;
            case Action::GetURL:
                // Both strings go in side by side, the URL at aux and the target at aux + 1, so
                // these two pushes must keep their order.
                op.aux = static_cast<uint32_t>(strings.size());
                strings.push_back(MovieString(c.String(), version));
                strings.push_back(MovieString(c.String(), version));
                break;
            default:
                break;
        }
    }
    ops.push_back(std::move(op));
    // opAt keeps pointers into ops, so ops must be a container whose elements stay put when it
    // grows. An invalid op is entered too but returned as null; whoever reads opAt directly has to
    // test valid.
    opAt[offset] = &ops.back();
    return ops.back().valid ? &ops.back() : nullptr;
}

}  // namespace zel::swf::avm1
