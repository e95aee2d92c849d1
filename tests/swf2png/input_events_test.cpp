/*
 * Checks ParseInputEvents from both sides: a JSON array becomes events in the same order, and
 * malformed text makes it return false with a reason in `error`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_events.h"

namespace zel::tools {
namespace {

// The KeyDown entry must come back as Other and not be dropped, or later events would move up an
// index. The numbers cover a fraction, a negative and an exponent, 1e2 being 100.
TEST(InputEvents, PointerEventsWaitsAndOthers) {
    std::vector<InputEvent> ev;
    std::string error;
    ASSERT_TRUE(ParseInputEvents(R"([
        {"type": "MouseMove", "pos": [10, 20.5]},
        {"type": "MouseDown", "pos": [10, 20], "btn": "Left"},
        {"type": "Wait"},
        {"type": "KeyDown", "key_code": 65, "text": "a\u00e9"},
        {"type": "MouseUp", "pos": [-3, 1e2], "btn": "Left"}
    ])",
                                 ev, error))
        << error;
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, InputEvent::Kind::Move);
    EXPECT_EQ(ev[0].y, 20.5);
    EXPECT_EQ(ev[1].kind, InputEvent::Kind::Down);
    EXPECT_EQ(ev[2].kind, InputEvent::Kind::Wait);
    EXPECT_EQ(ev[3].kind, InputEvent::Kind::Other);
    EXPECT_EQ(ev[4].kind, InputEvent::Kind::Up);
    EXPECT_EQ(ev[4].x, -3);
    EXPECT_EQ(ev[4].y, 100);
    // Emptied first, so that the check below doesn't see the five events from above.
    ev.clear();
    EXPECT_TRUE(ParseInputEvents(" [ ] ", ev, error));
    EXPECT_TRUE(ev.empty());
}

// Only a part of each message is compared, so wording around it may change. 1e999 is beyond the
// range of a double, the control character is a raw newline inside a string, which JSON forbids,
// and the thousand brackets are well formed and fail by their depth alone.
TEST(InputEvents, BadTextFailsWithAReason) {
    const struct {
        const char* name;
        std::string json;
        const char* reason;
    } cases[] = {
        {"empty", "", "bad JSON"},
        {"not an array", R"({"type": "Wait"})", "not a JSON array"},
        {"unterminated", R"([{"type": "Wait"})", "bad JSON"},
        {"text after it", "[] []", "text after"},
        {"no type", R"([{"pos": [1, 2]}])", "without a type"},
        {"no position", R"([{"type": "MouseMove"}])", "without \"pos\""},
        {"position of one", R"([{"type": "MouseDown", "pos": [1]}])", "without \"pos\""},
        {"infinite number", R"([{"type": "MouseMove", "pos": [1e999, 0]}])", "bad JSON"},
        {"control character", "[\"a\nb\"]", "bad JSON"},
        {"nested too deep", std::string(1000, '[') + std::string(1000, ']'), "bad JSON"},
        {"an event that is a number", "[1]", "not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InputEvent> ev;
        std::string error;
        EXPECT_FALSE(ParseInputEvents(c.json, ev, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zel::tools
