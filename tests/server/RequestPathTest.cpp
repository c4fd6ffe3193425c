/*
 * Runs MapRequestPath over every shared path case and expects the case's mapped path, or no value
 * where the mapping refuses, with each instance named after its case.
 */
#include "server/RequestPath.h"
#include "tests/server/PathCases.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace brightowl {
namespace {

using test::PathCase;

class MapRequestPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(MapRequestPathTest, MapsOrRefuses)
{
    EXPECT_EQ(MapRequestPath(GetParam().target), GetParam().mapped);
}

INSTANTIATE_TEST_SUITE_P(Targets, MapRequestPathTest, ::testing::ValuesIn(test::PathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brightowl
