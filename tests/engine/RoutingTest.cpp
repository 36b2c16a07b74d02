/*
 * Checks how a source and target code are turned into a converter type, how a type and a folder
 * are turned into a converter, and what the base converter does by itself. The functions are
 * called directly, without an instance or the shared slots.
 */
#include "engine/ConverterFactory.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace morvane;

namespace {

TEST(Routing, EveryPairOfCodesRoutesAsTheTableSays) {
    // A pair not listed must give -1. The route 42 lies outside the types 0 to 8.
    const std::map<std::pair<EncodingCode, EncodingCode>, std::int32_t> routes = {
        {{0, 1}, 42}, {{0, 2}, 1}, {{0, 3}, 2}, {{0, 6}, 8}, {{4, 0}, 3}, {{5, 0}, 4},
        {{5, 8}, 4},  {{6, 5}, 6}, {{7, 5}, 7}, {{8, 1}, 42}, {{8, 5}, 5},
    };
    // Goes past the listed codes on both sides: 169 pairs, 11 of them routed.
    for (EncodingCode source = -2; source <= 10; ++source) {
        for (EncodingCode target = -2; target <= 10; ++target) {
            const auto found = routes.find({source, target});
            const std::int32_t expected = found == routes.end() ? -1 : found->second;
            EXPECT_EQ(RouteConverter(source, target), expected) << source << " -> " << target;
        }
    }
}

TEST(Factory, TypesOutsideZeroToEightYieldNone) {
    for (const std::int32_t type : {-100, -1, 9, 10, 1000}) {
        EXPECT_EQ(CreateConverter("./conf/Morvane/", type), nullptr) << type;
    }
}

TEST(Factory, ConverterWithoutTableLoadsFromAnyFolder) {
    CConverter* converter = CreateConverter("/no/such/folder/", ConverterType::kUtf8ToUni);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->GetTypeConstant(7, -3, 12), 0);
    // CreateConverter hands ownership to the caller.
    delete converter;
}

TEST(Factory, BaseConverterDoesNothing) {
    CConverter base;
    int calls = 0;
    ConvertState state;
    // A marker value: finding 99 afterwards proves that the state was not written.
    state.pending = 99;
    const unsigned char input[] = {'a'};
    EXPECT_EQ(base.Convert(
                  input, 1,
                  [](const unsigned char*, std::int32_t, std::int32_t, void* data) {
                      ++*static_cast<int*>(data);
                      return 1;
                  },
                  &calls, &state),
              0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state.pending, 99);
    EXPECT_EQ(base.Load("/no/such/folder/"), 0);
    EXPECT_EQ(base.GetTypeConstant(1, 2, 3), -1);
}

} // namespace
