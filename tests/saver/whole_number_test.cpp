/*
 * Checks how typed text becomes a 32-bit whole number. One parameterised test compares
 * ParseWholeNumber with the expected result over three tables: texts that convert, texts that must
 * be rounded, and texts that are refused. ToWholeNumber is checked separately, since it throws
 * where the other gives no value.
 */
#include "saver/whole_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "tests/case_name.h"

namespace zel {
namespace {

// An empty value means that the text must be refused, which keeps a refusal apart from a text that
// converts to 0.
struct NumberCase {
    const char* text;
    std::optional<int32_t> value;
};

class WholeNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumber, ConvertsWhatAUserTypes) {
    EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// An exponent is applied before rounding: 25e-1 is 2.5 and goes to 2, 35e-1 is 3.5 and goes to 4.
// The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
// the minus applies.
INSTANTIATE_TEST_SUITE_P(
    Accepted, WholeNumber,
    ::testing::Values(NumberCase{"3", 3}, NumberCase{"  3  ", 3}, NumberCase{"\t3\t", 3},
                      NumberCase{"+7", 7}, NumberCase{"-7", -7}, NumberCase{"007", 7},
                      NumberCase{"-0", 0}, NumberCase{"5.", 5}, NumberCase{".5", 0},
                      NumberCase{"1e3", 1000}, NumberCase{"2.5E1", 25}, NumberCase{"1e+2", 100},
                      NumberCase{"25e-1", 2}, NumberCase{"35e-1", 4}, NumberCase{"1e-999999", 0},
                      NumberCase{"0.000000000000000000005", 0},
                      // Full-width digits and blanks, as a Japanese input method types them.
                      NumberCase{"１２", 12}, NumberCase{"　３　", 3}, NumberCase{"－２．５", -2},
                      NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", -2147483647 - 1}),
    [](const auto& param) { return tests::CaseName(param.param.text); });

// To the nearest whole number, an exact half to the even neighbour, decided on
// the decimal digits (no binary rounding of 2.5000000000000000001).
INSTANTIATE_TEST_SUITE_P(
    Rounding, WholeNumber,
    ::testing::Values(NumberCase{"2.5", 2}, NumberCase{"3.5", 4}, NumberCase{"0.5", 0},
                      NumberCase{"1.5", 2}, NumberCase{"4.5", 4}, NumberCase{"5.5", 6},
                      NumberCase{"-2.5", -2}, NumberCase{"-3.5", -4}, NumberCase{"2.4999", 2},
                      NumberCase{"2.5000001", 3}, NumberCase{"2.5000000000000000000001", 3},
                      NumberCase{"2.49999999999999999999", 2}, NumberCase{"0.51", 1},
                      NumberCase{"2147483647.4", 2147483647},
                      NumberCase{"-2147483648.5", -2147483647 - 1}),
    [](const auto& param) { return tests::CaseName(param.param.text); });

// The range counts after rounding: 2147483647.5 goes to the even 2147483648 and is refused, while
// 2147483647.4 in the table above still fits. A tiny exponent gives 0 but a huge one is refused,
// and a line break at the end is not skipped as blanks and tabs are.
INSTANTIATE_TEST_SUITE_P(
    Refused, WholeNumber,
    ::testing::Values(NumberCase{"", std::nullopt}, NumberCase{"   ", std::nullopt},
                      NumberCase{"abc", std::nullopt}, NumberCase{"3x", std::nullopt},
                      NumberCase{"1 2", std::nullopt}, NumberCase{"1,000", std::nullopt},
                      NumberCase{"&H10", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"- 5", std::nullopt}, NumberCase{"5-", std::nullopt},
                      NumberCase{"(5)", std::nullopt}, NumberCase{".", std::nullopt},
                      NumberCase{"-", std::nullopt}, NumberCase{"1e", std::nullopt},
                      NumberCase{"e5", std::nullopt}, NumberCase{"nan", std::nullopt},
                      NumberCase{"inf", std::nullopt}, NumberCase{"2147483648", std::nullopt},
                      NumberCase{"2147483647.5", std::nullopt},
                      NumberCase{"-2147483649", std::nullopt},
                      NumberCase{"99999999999999999999", std::nullopt},
                      NumberCase{"1e999999", std::nullopt}, NumberCase{"3\n", std::nullopt}),
    [](const auto& param) { return tests::CaseName(param.param.text); });

TEST(ToWholeNumber, ThrowsForATextThatDoesNotConvert) {
    // The blanks are dropped and the half goes to the even neighbour, just as in the tables above.
    EXPECT_EQ(ToWholeNumber(" 4.5 "), 4);
    EXPECT_THROW(ToWholeNumber("four"), std::invalid_argument);
}

}  // namespace
}  // namespace zel
