/*
 * Checks how a proposed task, given as an identifier and a map of integer options, becomes typed
 * WorkflowOptions or is rejected. Each table row holds either the expected options or the expected
 * error code, and one parameterized test takes the matching branch. The rows show that validation
 * is strict: an option that a task does not know rejects the whole proposal.
 */
#include <gtest/gtest.h>

#include "Catalog/IntentValidator.h"
#include "Core/QuilletError.h"

using namespace Quillet;

namespace {

struct IntentCase
{
    const char* name;
    const char* workflowID;
    std::map<std::string, std::int64_t> options;
    // Either the options it gives or the error it throws.
    std::optional<WorkflowOptions> expected;
    // Read only when expected is empty. The default is the usual rejection, so only rows for
    // unknown tasks name a code.
    QuilletError::Code error = QuilletError::Code::invalidOptions;

    // GoogleTest finds this friend by argument-dependent lookup and prints the name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const IntentCase& c, std::ostream* os) { *os << c.name; }
};

class IntentValidation : public testing::TestWithParam<IntentCase>
{
};

TEST_P(IntentValidation, acceptsOnlyWhatItCanCheck)
{
    const auto& c = GetParam();
    if (c.expected) {
        EXPECT_EQ(IntentValidator::validate(c.workflowID, c.options), *c.expected);
        return;
    }
    try {
        IntentValidator::validate(c.workflowID, c.options);
        // FAIL records the failure and returns without throwing, so the handler below does not
        // catch it.
        FAIL() << "accepted";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), c.error);
        EXPECT_EQ(error.description(), QuilletError::message(c.error));
    }
}

using W = WorkflowOptions;

// The accepted edge starts at 64, since 63 is refused, and a missing edge gives 1600. The last row
// has both an unknown task and an option, and expects unknownWorkflow: the identifier is judged
// first. Row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Proposals,
    IntentValidation,
    testing::Values(IntentCase{"resizeDefaultsTo1600", "images.resize", {}, W{W::ResizeImages{1600}}},
        IntentCase{"resizeWithEdge", "images.resize", {{"longestEdge", 2048}}, W{W::ResizeImages{2048}}},
        IntentCase{"resizeAtLowerLimit", "images.resize", {{"longestEdge", 64}}, W{W::ResizeImages{64}}},
        IntentCase{"resizeBelowLimit", "images.resize", {{"longestEdge", 63}}, std::nullopt},
        IntentCase{"resizeFarAboveLimit", "images.resize", {{"longestEdge", 20000}}, std::nullopt},
        IntentCase{"resizeOtherKey", "images.resize", {{"width", 800}}, std::nullopt},
        IntentCase{"resizeExtraKey", "images.resize", {{"longestEdge", 800}, {"quality", 80}}, std::nullopt},
        IntentCase{"merge", "pdf.merge", {}, W{W::MergePDF{}}},
        IntentCase{"mergeWithEntry", "pdf.merge", {{"longestEdge", 800}}, std::nullopt},
        IntentCase{"checksum", "files.checksum", {}, W{W::Checksum{}}},
        IntentCase{"checksumWithEntry", "files.checksum", {{"x", 1}}, std::nullopt},
        IntentCase{"otherTaskEvenEmpty", "pdf.split", {}, std::nullopt},
        IntentCase{"unknownTask", "pdf.explode", {}, std::nullopt, QuilletError::Code::unknownWorkflow},
        IntentCase{
            "unknownWinsOverOptions", "", {{"longestEdge", 1}}, std::nullopt, QuilletError::Code::unknownWorkflow}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
