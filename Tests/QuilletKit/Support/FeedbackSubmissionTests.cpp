#include "Support/FeedbackSubmission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Support/ErrorChecks.h"
#include "Support/LoopbackHTTPSServer.h"

using namespace Quillet;
using QuilletTest::answer;
using QuilletTest::LoopbackHTTPSServer;
using Reply = LoopbackHTTPSServer::Reply;

namespace {

// The same identifier in two spellings. A receipt has to carry the lower-case one, as the
// upperCaseIdentifier row shows by expecting a refusal for the other.
const UUID requestID = *UUID::parse("0D4E2B8C-77A1-4C7E-9F00-5B1C2D3E4F60");
const std::string lowerID = "0d4e2b8c-77a1-4c7e-9f00-5b1c2d3e4f60";

Reply stalled()
{
    Reply reply;
    reply.stall = true;
    return reply;
}

// std::get throws if make returned its other alternative, so an invalid sample ends the test with
// an exception instead of being submitted.
FeedbackMessage sampleMessage()
{
    return std::get<FeedbackMessage>(FeedbackMessage::make(requestID, FeedbackTopic::problem, "ana@quillet.example",
        "Resizing stops at the second image.", "en", std::nullopt, std::nullopt));
}

// The server's own certificate has to be passed along, or the connection is refused before a reply
// can be judged. The 30 second limit leaves room for slow machines, because a timeout gives the
// same unavailable outcome that many rows expect.
FeedbackTransport trusting(const LoopbackHTTPSServer& server)
{
    return FeedbackTransport{.limit = std::chrono::seconds(30), .trustedCertificates = server.certificateFile()};
}

std::string receipt(bool accepted, const std::string& id)
{
    return std::string(R"({"accepted":)") + (accepted ? "true" : "false") + R"(,"id":")" + id + "\"}";
}

// A receipt padded with spaces to exactly `bytes` bytes.
std::string receiptOfBytes(std::size_t bytes)
{
    std::string text = receipt(true, lowerID);
    // The spaces go right after the opening brace, where JSON allows whitespace, so only the
    // length changes. The plain receipt has 61 bytes, so 4096 adds 4035 spaces. A request for
    // fewer than 61 would wrap the unsigned subtraction.
    text.insert(1, bytes - text.size(), ' ');
    return text;
}

struct ReplyCase
{
    const char* name;
    Reply reply;
    FeedbackOutcome outcome;

    // GoogleTest finds this friend by argument lookup and prints the row's name in failures
    // instead of a dump of its bytes.
    friend void PrintTo(const ReplyCase& row, std::ostream* out) { *out << row.name; }
};

class FeedbackReply : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(FeedbackReply, decidesTheOutcomeFromTheStatusAndReceipt)
{
    LoopbackHTTPSServer server([](const auto&) { return GetParam().reply; });
    const FeedbackMessage message = sampleMessage();
    EXPECT_EQ(submitFeedback(message, server.baseAddress(), trusting(server)), GetParam().outcome);

    const auto requests = server.requests();
    // This must be an ASSERT, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/feedback");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, message.encoded());
    EXPECT_FALSE(requests[0].header("Cookie"));
    // A single connection also shows that a 429 or 500 reply is not retried within the call.
    EXPECT_EQ(server.connectionCount(), 1u);
}

const FeedbackOutcome accepted = FeedbackAccepted{};
const FeedbackOutcome unavailable = FeedbackError::unavailable;
const FeedbackOutcome rateLimited = FeedbackError::rateLimited;

// Acceptance needs everything at once: status 202, a body of at most 4096 bytes, valid JSON, a
// boolean true and the lower-case identifier. Status 429 is decided without the body, so even a
// perfect receipt gives rateLimited. The other rows end as unavailable, including status 200 with
// a valid receipt. Row names become test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Replies,
    FeedbackReply,
    testing::Values(ReplyCase{"acceptedReceipt", answer(202, receipt(true, lowerID)), accepted},
        ReplyCase{"extraReceiptKeysIgnored", answer(202, R"({"id":")" + lowerID + R"(","accepted":true,"queue":3})"),
            accepted},
        ReplyCase{"status200WithTheSameBody", answer(200, receipt(true, lowerID)), unavailable},
        ReplyCase{"notAccepted", answer(202, receipt(false, lowerID)), unavailable},
        ReplyCase{"upperCaseIdentifier", answer(202, receipt(true, requestID.uppercaseString())), unavailable},
        ReplyCase{"otherIdentifier", answer(202, receipt(true, "00000000-0000-0000-0000-000000000000")), unavailable},
        ReplyCase{"reply4096Bytes", answer(202, receiptOfBytes(4'096)), accepted},
        ReplyCase{"reply4097Bytes", answer(202, receiptOfBytes(4'097)), unavailable},
        ReplyCase{"emptyReply", answer(202), unavailable},
        ReplyCase{"notJSON", answer(202, "accepted"), unavailable},
        ReplyCase{"noAcceptedKey", answer(202, R"({"id":")" + lowerID + "\"}"), unavailable},
        ReplyCase{"acceptedAsText", answer(202, R"({"accepted":"true","id":")" + lowerID + "\"}"), unavailable},
        ReplyCase{"rateLimitedWithBody", answer(429, receipt(true, lowerID)), rateLimited},
        ReplyCase{"rateLimitedEmpty", answer(429), rateLimited},
        ReplyCase{"serverError", answer(500, "oops"), unavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// The target would answer with a valid receipt, so a followed redirect would show up twice: as an
// accepted outcome and as a connection to the target. Both redirect families are tried, since
// clients commonly turn a POST into a GET for 301 and 302 but repeat it unchanged for 307 and 308.
TEST(FeedbackSubmission, neverFollowsARedirect)
{
    LoopbackHTTPSServer target([](const auto&) { return answer(202, receipt(true, lowerID)); });
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        LoopbackHTTPSServer server(
            [&](const auto&) { return answer(status, {}, {"Location: " + target.baseAddress() + "/feedback"}); });
        EXPECT_EQ(submitFeedback(sampleMessage(), server.baseAddress(), trusting(server)), unavailable);
        EXPECT_EQ(server.connectionCount(), 1u);
    }
    EXPECT_EQ(target.connectionCount(), 0u);
}

TEST(FeedbackSubmission, aRetryAfterAFailureSendsTheSameRequestWithoutTheServicesCookie)
{
    // The handler counts its calls: the first gets 503 with a cookie, the second a valid receipt.
    // The cookie must not come back with the second request, and two connections show that nothing
    // is kept open between calls.
    int replies = 0;
    LoopbackHTTPSServer server([&](const auto&) {
        return ++replies == 1 ? answer(503, "busy", {"Set-Cookie: session=abc; Path=/"})
                              : answer(202, receipt(true, lowerID));
    });
    const FeedbackMessage message = sampleMessage();
    EXPECT_EQ(submitFeedback(message, server.baseAddress(), trusting(server)), unavailable);
    EXPECT_EQ(submitFeedback(message, server.baseAddress(), trusting(server)), accepted);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_NE(requests[1].body.find("\"id\":\"" + lowerID + "\""), std::string::npos);
    EXPECT_FALSE(requests[1].header("Cookie"));
    EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(FeedbackSubmission, aStalledServiceIsUnavailableOnceTheLimitPasses)
{
    LoopbackHTTPSServer server([](const auto&) { return stalled(); });
    auto transport = trusting(server);
    // Replaces the 30 seconds from trusting, so the test waits only briefly for the limit to pass.
    transport.limit = std::chrono::milliseconds(300);
    EXPECT_EQ(submitFeedback(sampleMessage(), server.baseAddress(), transport), unavailable);
}

TEST(FeedbackSubmission, aCertificateTheSystemDoesNotTrustIsRefused)
{
    LoopbackHTTPSServer server([](const auto&) { return answer(202, receipt(true, lowerID)); });
    // No transport is passed, so the server's certificate is not trusted. The TLS handshake fails
    // before any request is sent, which is why the requests are checked and not the connections.
    EXPECT_EQ(submitFeedback(sampleMessage(), server.baseAddress()), unavailable);
    EXPECT_TRUE(server.requests().empty());
}

TEST(FeedbackSubmission, anUnusableBaseAddressIsNeverContacted)
{
    LoopbackHTTPSServer server([](const auto&) { return answer(202, receipt(true, lowerID)); });
    const std::string port = std::to_string(server.port());
    // The addresses use the server's real port, so a lenient parser would reach it and raise the
    // connection count. The last two entries are spelled as std::string because a braced range
    // needs one element type.
    for (const std::string& address :
        {"http://127.0.0.1:" + port, "HTTPS://127.0.0.1:" + port, "https://127.0.0.1:" + port + "/api",
            "https://127.0.0.1:" + port + "?key=1", "https://user@127.0.0.1:" + port,
            "https://127.0.0.1:" + port + "#top", std::string("127.0.0.1:") + port, std::string()}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(submitFeedback(sampleMessage(), address, trusting(server)), unavailable);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(FeedbackSubmission, endpointIsTheBaseAddressWithTheFeedbackPath)
{
    EXPECT_EQ(feedbackEndpoint("https://feedback.quillet.example"), "https://feedback.quillet.example/feedback");
    // One trailing slash is absorbed and not doubled, while any further path, as in /v1, makes the
    // address unusable.
    EXPECT_EQ(feedbackEndpoint("https://feedback.quillet.example/"), "https://feedback.quillet.example/feedback");
    EXPECT_EQ(feedbackEndpoint("https://127.0.0.1:8443"), "https://127.0.0.1:8443/feedback");
    EXPECT_EQ(feedbackEndpoint("https://feedback.quillet.example/v1"), std::nullopt);
    EXPECT_EQ(feedbackEndpoint("http://feedback.quillet.example"), std::nullopt);
    EXPECT_EQ(feedbackEndpoint(""), std::nullopt);
}

TEST(FeedbackSubmission, aStopRequestedBeforehandCancelsWithoutContact)
{
    LoopbackHTTPSServer server([](const auto&) { return answer(202, receipt(true, lowerID)); });
    std::stop_source stop;
    stop.request_stop();
    EXPECT_CANCELLED(submitFeedback(sampleMessage(), server.baseAddress(), trusting(server), stop.get_token()));
    EXPECT_EQ(server.connectionCount(), 0u);
}

} // namespace
