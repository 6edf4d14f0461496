#include "Updates/UpdateFeed.h"

#include "Platform/Base64.h"
#include "Platform/SecureURL.h"
#include "Updates/UpdateError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace Quillet::UpdateFeed {

namespace {

[[noreturn]] void refuse(const std::string& detail)
{
    throw UpdateFailure(UpdateError::invalidFeed, detail);
}

bool isVersion(const std::string& text)
{
    return !text.empty() && text.size() <= 32
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

} // namespace

Entry parse(std::string_view document)
{
    if (static_cast<std::int64_t>(document.size()) > feedLimit)
        refuse("feed too large");
    const auto json = nlohmann::json::parse(document, nullptr, false);
    if (!json.is_object())
        refuse("not a JSON object");
    const std::set<std::string> expected{"archive", "build", "signature", "size", "version"};
    std::set<std::string> names;
    for (const auto& item : json.items())
        names.insert(item.key());
    if (names != expected)
        refuse("members differ");
    if (!json["version"].is_string() || !json["archive"].is_string() || !json["signature"].is_string()
        || !json["build"].is_number_integer() || !json["size"].is_number_integer())
        refuse("member of the wrong type");
    Entry entry;
    entry.version = json["version"].get<std::string>();
    entry.build = json["build"].get<std::int64_t>();
    entry.archiveAddress = json["archive"].get<std::string>();
    entry.size = json["size"].get<std::int64_t>();
    const auto signature = Base64::decoded(json["signature"].get<std::string>());
    if (!isVersion(entry.version) || entry.build < 1 || entry.size < 1 || entry.size > archiveLimit)
        refuse("version, build or size out of range");
    if (!isSecureURL(entry.archiveAddress))
        refuse("archive address may not be contacted");
    if (!signature || signature->size() != 64)
        refuse("signature is not 64 bytes of base64");
    entry.signature.assign(reinterpret_cast<const char*>(signature->data()), signature->size());
    return entry;
}

std::string encoded(const Entry& entry)
{
    const nlohmann::json json = {{"version", entry.version}, {"build", entry.build}, {"archive", entry.archiveAddress},
        {"size", entry.size}, {"signature", Base64::encoded(entry.signature)}};
    return json.dump();
}

Entry signedEntry(std::string_view archive,
    std::string_view version,
    std::int64_t build,
    std::string_view archiveAddress,
    const BundleSignature::Key& privateKey)
{
    return {std::string(version), build, std::string(archiveAddress), static_cast<std::int64_t>(archive.size()),
        BundleSignature::signatureOf(archive, privateKey)};
}

} // namespace Quillet::UpdateFeed
