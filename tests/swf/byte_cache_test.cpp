// The engine's byte-counting cache and the work budget (swf/core).
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "swf/core/byte_cache.h"
#include "swf/core/work_budget.h"

namespace zel::swf {
namespace {

using Cache = ByteCache<int, std::string>;

// The entry's value, or "-" when the cache holds none.
std::string At(Cache& c, int key) {
    const std::string* v = c.Find(key);
    return v ? *v : "-";
}

TEST(ByteCache, DropsTheLeastRecentlyUsedToStayUnderItsLimit) {
    Cache c(100);
    c.Put(1, "one", 40);
    c.Put(2, "two", 40);
    ASSERT_NE(c.Find(1), nullptr);  // 1 is now the most recent
    c.Put(3, "three", 40);          // 2 goes
    EXPECT_EQ(c.Find(2), nullptr);
    ASSERT_NE(c.Find(1), nullptr);
    EXPECT_EQ(At(c, 3), "three");
    EXPECT_EQ(c.Bytes(), 80u);
    EXPECT_EQ(c.Evictions(), 1u);
    // Room for a large one is made by dropping as many as it takes.
    c.Put(4, "four", 100);
    EXPECT_EQ(c.Count(), 1u);
    EXPECT_EQ(c.Bytes(), 100u);
}

TEST(ByteCache, RefusesWhatIsLargerThanTheWholeLimit) {
    Cache c(100);
    c.Put(1, "one", 10);
    EXPECT_EQ(c.Put(2, "huge", 101), nullptr);
    EXPECT_EQ(c.Find(2), nullptr);
    EXPECT_NE(c.Find(1), nullptr);  // what was there stays
    EXPECT_EQ(c.Bytes(), 10u);
}

TEST(ByteCache, TakeAndPutBackWithANewSize) {
    Cache c(100);
    c.Put(1, "one", 10);
    c.Put(2, "two", 10);
    std::optional<std::string> one = c.Take(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(c.Bytes(), 10u);
    EXPECT_EQ(c.Find(1), nullptr);
    *one += " grown";
    c.Put(1, std::move(*one), 95);  // grown while out: 2 makes room
    EXPECT_EQ(At(c, 1), "one grown");
    EXPECT_EQ(c.Find(2), nullptr);
    EXPECT_FALSE(c.Take(7));
    // Putting a key again replaces its entry and its size.
    c.Put(1, "one again", 5);
    EXPECT_EQ(c.Count(), 1u);
    EXPECT_EQ(c.Bytes(), 5u);
}

TEST(ByteCache, LowerLimitDropsAtOnce) {
    Cache c(100);
    for (int i = 0; i < 10; ++i)
        c.Put(i, std::to_string(i), 10);
    c.SetLimit(35);
    EXPECT_EQ(c.Count(), 3u);
    EXPECT_NE(c.Find(9), nullptr);
    EXPECT_EQ(c.Find(6), nullptr);
    c.Clear();
    EXPECT_EQ(c.Bytes(), 0u);
}

TEST(ByteCache, ARefReachesItsEntryAndCountsAsAUse) {
    Cache c(100);
    Cache::Ref one;
    c.Put(1, "one", 40, &one);
    c.Put(2, "two", 40);
    EXPECT_EQ(c.Use(one), "one");  // 1 is now the most recent
    c.Put(3, "three", 40);         // so 2 goes
    EXPECT_EQ(At(c, 2), "-");
    EXPECT_EQ(At(c, 1), "one");
    // Find gives one too.
    Cache::Ref three;
    ASSERT_NE(c.Find(3, &three), nullptr);
    EXPECT_EQ(&c.Use(three), c.Find(3));
}

TEST(WorkBudget, WeighsEachKindAndTripsPastItsLimit) {
    WorkBudget b(1000);
    EXPECT_TRUE(b.Charge(Work::Edge, uint64_t{10}));
    EXPECT_TRUE(b.Charge(Work::Area, uint64_t{500}));
    EXPECT_EQ(b.Spent(), 10 * WorkBudget::kWeights[0] + 500 * WorkBudget::kWeights[2]);
    EXPECT_EQ(b.Count(Work::Edge), 10u);
    EXPECT_FALSE(b.Charge(Work::EdgeRow, uint64_t{1000}));
    EXPECT_TRUE(b.Exceeded());
    EXPECT_FALSE(b.Charge(Work::Edge, uint64_t{0}));  // stays over until the next frame
    b.Reset();
    EXPECT_FALSE(b.Exceeded());
    EXPECT_EQ(b.Spent(), 0u);
}

TEST(WorkBudget, HugeAndInvalidCountsSaturateOverBudget) {
    struct Case {
        const char* name;
        double amount;
    };
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"negative", -1},
        {"beyond 64 bits", 1e30},
    };
    for (const Case& c : cases) {
        WorkBudget b(std::numeric_limits<uint64_t>::max() - 1);
        EXPECT_FALSE(b.Charge(Work::EdgeRow, c.amount)) << c.name;
        EXPECT_EQ(b.Spent(), std::numeric_limits<uint64_t>::max()) << c.name;
    }
    WorkBudget b;
    b.Charge(Work::Edge, std::numeric_limits<uint64_t>::max());
    b.Charge(Work::Edge, uint64_t{5});
    EXPECT_EQ(b.Spent(), std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace zel::swf
