#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Platform/ReferenceDate.h"
#include "Platform/UUID.h"

namespace Quillet {

class JSONReader;

// The value forms shared by the stored records (journal, recipes, activity list). Every reader
// throws DecodingError with the value's coding path.
namespace StoredCoding {

// Upper-case 36-character text; the reader takes either letter case, like the platform decoder.
nlohmann::json uuid(const UUID& value);
UUID uuid(const JSONReader& reader);

// The task's raw identifier ("pdf.merge"); an unknown one is dataCorrupted.
nlohmann::json workflowID(WorkflowID value);
WorkflowID workflowID(const JSONReader& reader);

// Seconds since 2001-01-01 00:00:00 UTC as a number; a value outside the clock's range is
// dataCorrupted.
nlohmann::json date(Date value);
Date date(const JSONReader& reader);

// Standard base64 with padding; anything else is dataCorrupted.
nlohmann::json bytes(const std::vector<std::byte>& value);
std::vector<std::byte> bytes(const JSONReader& reader);

} // namespace StoredCoding

} // namespace Quillet
