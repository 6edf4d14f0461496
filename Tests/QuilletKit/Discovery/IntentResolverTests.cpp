/*
 * Checks the request handling that needs no model: catalog ranking becomes a resolver answer with
 * candidates, a clarification flag and options. The first tests compare that answer with
 * CatalogSearch's own ranking, so they follow changes to the catalog's scores. Later tests pin
 * fixed requests, then the two text readers on their own: the one that finds a longest edge and
 * the one that spots an ambiguous wish.
 */
#include "Discovery/IntentResolver.h"

#include "Discovery/CatalogSearch.h"

#include <gtest/gtest.h>

using namespace Quillet;

namespace {

using Options = std::map<std::string, std::int64_t>;

TEST(IntentResolverLocal, takesTheFirstSixRankedTasks)
{
    auto result = IntentResolver::local("pdf pages");
    auto ranking = CatalogSearch::ranked("pdf pages");
    // The loop below indexes both lists up to 5, so their sizes have to be settled first.
    ASSERT_GE(ranking.size(), 6u);
    ASSERT_EQ(result.candidates.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(result.candidates[i], ranking[i].definition->id);
    EXPECT_EQ(result.provider, "Catalog");
}

TEST(IntentResolverLocal, clarifiesCloseScoresAndAmbiguousRequests)
{
    for (const char* query :
        {"", "compress", "make my photos smaller", "resize photos", "combine pdfs", "compress my photos", "rotate"}) {
        auto ranking = CatalogSearch::ranked(query);
        auto result = IntentResolver::local(query);
        // The size check comes first because the margin reads two entries. Scores 4.0 and 3.0
        // differ by 1.0 and call for a choice; a margin of exactly 1.5 does not, unless the
        // wording itself is ambiguous.
        bool expected
            = ranking.size() >= 2 && (ranking[0].score - ranking[1].score < 1.5 || CatalogSearch::isAmbiguous(query));
        EXPECT_EQ(result.needsClarification, expected) << query;
    }
    // A clear winner needs no choice; "smaller" alone could mean compressing or resizing.
    EXPECT_FALSE(IntentResolver::local("combine pdfs").needsClarification);
    EXPECT_TRUE(IntentResolver::local("make my photos smaller").needsClarification);
}

TEST(IntentResolverLocal, emptyRequestOffersTheFirstCatalogTasks)
{
    auto result = IntentResolver::local("");
    ASSERT_EQ(result.candidates.size(), 6u);
    EXPECT_EQ(result.candidates.front(), WorkflowID::mergePDF);
    EXPECT_TRUE(result.needsClarification);
    EXPECT_TRUE(result.options.empty());
}

TEST(IntentResolverLocal, refusedRequestIsUnsupported)
{
    auto result = IntentResolver::local("redact this pdf");
    // A refusal is a final answer, so it must not also ask the user to choose between tasks.
    EXPECT_TRUE(result.unsupported());
    EXPECT_FALSE(result.needsClarification);
    EXPECT_TRUE(result.options.empty());
    EXPECT_EQ(result.provider, "Catalog");
}

TEST(IntentResolverLocal, longestEdgeOnlyWhenResizingRanksFirst)
{
    auto resize = IntentResolver::local("resize my photos to 1200 px");
    ASSERT_FALSE(resize.candidates.empty());
    EXPECT_EQ(resize.candidates.front(), WorkflowID::resizeImages);
    EXPECT_EQ(resize.options, (Options{{"longestEdge", 1200}}));

    // The text holds a readable edge of 1200, but the option belongs to image resizing and has to
    // be dropped when another task leads.
    auto video = IntentResolver::local("resize video to 1200 px");
    ASSERT_FALSE(video.candidates.empty());
    EXPECT_NE(video.candidates.front(), WorkflowID::resizeImages);
    EXPECT_TRUE(video.options.empty());
}

TEST(IntentResolverResizeParameters, readsOneExplicitEdge)
{
    struct Case
    {
        const char* query;
        std::optional<std::int64_t> edge;
    };
    // Both bounds are inclusive: 64 and 8192 pass, 63 and 8193 do not. A rejected number must not
    // be read in part, so "1.200 px" may not yield 200, nor "12345 px" yield 2345. Two edges
    // cancel each other. The "box" case shows that an x marks a pair only when a number stands
    // before it.
    const Case cases[] = {
        {"resize to 1200 px", 1200},
        {"1200PX", 1200},
        {"1200 pixels", 1200},
        {"1200 p\u00edxeles", 1200},
        {"1200\tpx wide", 1200},
        {"64 px", 64},
        {"8192px", 8192},
        {"63 px", std::nullopt},
        {"8193 px", std::nullopt},
        {"50 px", std::nullopt},
        {"9000 px", std::nullopt},
        {"1.200 px", std::nullopt},
        {"1,200px", std::nullopt},
        {"12345 px", std::nullopt},
        {"800 px or 1200 px", std::nullopt},
        {"1200 pxs", std::nullopt},
        {"1200", std::nullopt},
        // A pair of sizes states no longest edge.
        {"1920x1080 px", std::nullopt},
        {"1920 x 1080 px", std::nullopt},
        {"1920\u00d71080 px", std::nullopt},
        {"1920 \u00d7 1080px", std::nullopt},
        {"1920X1080PX", std::nullopt},
        {"resize my photos to 1920x1080 px", std::nullopt},
        {"box 1080 px", 1080},
    };
    for (const auto& c : cases) {
        // No edge means no key at all, not a key holding zero.
        Options expected;
        if (c.edge)
            expected["longestEdge"] = *c.edge;
        EXPECT_EQ(IntentResolver::resizeParameters(c.query), expected) << c.query;
    }
}

TEST(CatalogSearchIsAmbiguous, onlyImplicitShrinkingOfImages)
{
    // Ambiguity takes both an image word and a vague wish to shrink. Naming compression or
    // resizing settles the task, even beside "smaller".
    const std::pair<const char*, bool> cases[] = {
        {"make my photos smaller", true},
        {"reducir el peso de las fotos", true},
        {"compress my photos", false},
        {"photos with less compression", false},
        {"comprimir fotos", false},
        {"resize my photos smaller", false},
        {"make my pdf smaller", false},
        {"smaller", false},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(CatalogSearch::isAmbiguous(query), expected) << query;
}

} // namespace
