#include "Updates/UpdateTransfer.h"

#include "Support/BundleFixtures.h"
#include "Support/ErrorChecks.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/TemporaryDirectory.h"

#include "Setup/BundleSignature.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFeed.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::answer;
using QuilletTest::LoopbackHTTPSServer;
using QuilletTest::TemporaryDirectory;
using Reply = LoopbackHTTPSServer::Reply;
namespace fs = std::filesystem;

namespace {

// Empty when `action` throws UpdateFailure `expected`; otherwise what happened instead.
template <class Action> std::string unlessUpdateFails(UpdateError expected, Action action)
{
    try {
        action();
    } catch (const UpdateFailure& failure) {
        if (failure.error() == expected)
            return {};
        return "another update error: " + description(failure.error()) + " (" + failure.what() + ")";
    } catch (const std::exception& error) {
        return std::string("another exception: ") + error.what();
    }
    return "no failure";
}

#define EXPECT_UPDATE_ERROR(error, statement)                                                                          \
    EXPECT_EQ(unlessUpdateFails(UpdateError::error, [&] { statement; }), std::string())

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
    return bytes;
}

// A feed and an archive on one loopback server: "/feed.json" announces `archive` at "/Quillet.zip",
// signed with `key`; the server's answers can be replaced per path.
class UpdateServer : public testing::Test
{
protected:
    UpdateServer()
        : m_server([this](const LoopbackHTTPSServer::Request& request) {
            if (request.target == "/feed.json")
                return feedReply ? *feedReply : answer(200, UpdateFeed::encoded(entry()));
            if (request.target == "/Quillet.zip")
                return archiveReply ? *archiveReply : answer(200, archive);
            return answer(404);
        })
    { }

    UpdateFeed::Entry entry() const
    {
        return UpdateFeed::signedEntry(archive, "1.2.0", 12, m_server.baseAddress() + "/Quillet.zip", key);
    }
    std::string feedAddress() const { return m_server.baseAddress() + "/feed.json"; }
    UpdateTransfer::Transport transport() const
    {
        UpdateTransfer::Transport transport;
        transport.feedLimit = std::chrono::seconds(30);
        transport.stallLimit = std::chrono::seconds(1);
        transport.trustedCertificates = m_server.certificateFile();
        return transport;
    }
    fs::path download() const { return m_folder.path() / "update.zip"; }
    std::vector<std::byte> fetchArchive(const UpdateFeed::Entry& announced,
        const UpdateTransfer::Progress& progress = {},
        std::stop_token stop = {})
    {
        return UpdateTransfer::downloadArchive(
            announced, BundleSignature::publicKey(key), download(), transport(), progress, stop);
    }

    BundleSignature::Key key = QuilletTest::randomPrivateKey();
    std::string archive = randomBytes(3 * 1024 * 1024);
    std::optional<Reply> feedReply;
    std::optional<Reply> archiveReply;
    TemporaryDirectory m_folder;
    LoopbackHTTPSServer m_server;
};

TEST_F(UpdateServer, readsTheFeedAndDownloadsTheSignedArchive)
{
    const UpdateFeed::Entry fetched = UpdateTransfer::fetchFeed(feedAddress(), transport());
    EXPECT_EQ(fetched, entry());
    std::int64_t lastReceived = 0;
    const auto bytes = fetchArchive(fetched, [&](std::int64_t received, std::int64_t total) {
        EXPECT_EQ(total, static_cast<std::int64_t>(archive.size()));
        EXPECT_GE(received, lastReceived);
        lastReceived = received;
    });
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), archive);
    EXPECT_EQ(lastReceived, static_cast<std::int64_t>(archive.size()));
    EXPECT_EQ(fs::file_size(download()), archive.size());
    EXPECT_EQ(fs::status(download()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No cookie or credential travels, and the reply's cookie is not sent back.
    for (const auto& request : m_server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.header("Cookie"));
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(UpdateServer, refusesAnArchiveThatIsNotTheAnnouncedOne)
{
    struct Row
    {
        const char* name;
        std::function<void(UpdateFeed::Entry&, std::string&)> change;
    };
    const std::vector<Row> rows = {
        {"otherKey",
            [](UpdateFeed::Entry& e, std::string& a) {
                e = UpdateFeed::signedEntry(a, e.version, e.build, e.archiveAddress, QuilletTest::randomPrivateKey());
            }},
        {"changedByte", [](UpdateFeed::Entry&, std::string& a) { a[a.size() / 2] ^= 1; }},
        {"longer", [](UpdateFeed::Entry&, std::string& a) { a += "x"; }},
        {"shorter", [](UpdateFeed::Entry&, std::string& a) { a.pop_back(); }},
        {"sizeAnnouncedSmaller", [](UpdateFeed::Entry& e, std::string&) { e.size -= 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateFeed::Entry announced = entry();
        std::string served = archive;
        row.change(announced, served);
        archiveReply = answer(200, served);
        EXPECT_UPDATE_ERROR(damaged, fetchArchive(announced));
        EXPECT_FALSE(fs::exists(download())) << "the download is removed";
    }
}

TEST_F(UpdateServer, refusesFeedsThatAreNotTheExpectedDocument)
{
    const std::string good = UpdateFeed::encoded(entry());
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"notJSON", "<html>"},
        {"array", "[]"},
        {"missingSize", R"({"version":"1.2.0","build":12,"archive":"https://h/a.zip","signature":"AA=="})"},
        {"httpArchive", std::string(good).replace(good.find("https:"), 6, "http:")},
        {"extraMember", good.substr(0, good.size() - 1) + R"(,"notes":"x"})"},
        {"shortSignature", R"({"archive":"https://h/a.zip","build":12,"signature":"AAAA","size":5,"version":"1.2.0"})"},
        {"buildAsText", std::string(good).replace(good.find("\"build\":12"), 10, "\"build\":\"12\"")},
        {"oversized", good + std::string(UpdateFeed::feedLimit, ' ')},
    };
    for (const auto& [name, document] : rows) {
        SCOPED_TRACE(name);
        feedReply = answer(200, document);
        EXPECT_UPDATE_ERROR(invalidFeed, UpdateTransfer::fetchFeed(feedAddress(), transport()));
    }
}

TEST_F(UpdateServer, treatsEveryStatusButOkAsUnreachable)
{
    for (const int status : {204, 304, 404, 500}) {
        feedReply = answer(status);
        EXPECT_UPDATE_ERROR(unreachable, UpdateTransfer::fetchFeed(feedAddress(), transport())) << status;
    }
}

TEST_F(UpdateServer, neverContactsAnInsecureOrRedirectedAddress)
{
    LoopbackHTTPSServer other([](const auto&) { return answer(200, "{}"); });
    const std::string plain = "http://127.0.0.1:" + std::to_string(other.port()) + "/feed.json";
    EXPECT_UPDATE_ERROR(invalidFeed, UpdateTransfer::fetchFeed(plain, transport()));
    UpdateFeed::Entry insecure = entry();
    insecure.archiveAddress = "http://127.0.0.1:" + std::to_string(other.port()) + "/Quillet.zip";
    EXPECT_UPDATE_ERROR(invalidFeed, fetchArchive(insecure));

    for (const int status : {301, 302, 307, 308}) {
        feedReply = answer(status, {}, {"Location: " + other.baseAddress() + "/feed.json"});
        archiveReply = answer(status, {}, {"Location: " + other.baseAddress() + "/Quillet.zip"});
        EXPECT_UPDATE_ERROR(unreachable, UpdateTransfer::fetchFeed(feedAddress(), transport())) << status;
        EXPECT_UPDATE_ERROR(unreachable, fetchArchive(entry())) << status;
    }
    other.stop();
    EXPECT_EQ(other.connectionCount(), 0u);
}

TEST_F(UpdateServer, givesUpOnAStalledServer)
{
    Reply stall;
    stall.stall = true;
    feedReply = stall;
    archiveReply = stall;
    UpdateTransfer::Transport quick = transport();
    quick.feedLimit = std::chrono::milliseconds(500);
    EXPECT_UPDATE_ERROR(unreachable, UpdateTransfer::fetchFeed(feedAddress(), quick));
    EXPECT_UPDATE_ERROR(unreachable, fetchArchive(entry()));
    EXPECT_FALSE(fs::exists(download()));
}

TEST_F(UpdateServer, cancelsMidDownloadAndRemovesThePart)
{
    std::stop_source stop;
    std::int64_t receivedAtStop = 0;
    EXPECT_CANCELLED(fetchArchive(
        entry(),
        [&](std::int64_t received, std::int64_t) {
            if (receivedAtStop == 0) {
                receivedAtStop = received;
                stop.request_stop();
            }
        },
        stop.get_token()));
    EXPECT_GT(receivedAtStop, 0);
    EXPECT_FALSE(fs::exists(download()));
}

} // namespace
