#pragma once
// Checks a JSON document against a JSON Schema (draft 7), for the keywords the program's schemas
// use: type, enum, pattern, minimum, required, properties, additionalProperties (false), items,
// oneOf and $ref to "#/definitions/...". A keyword it does not know fails the check, so a schema
// that grows beyond it cannot pass unchecked.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillon::testing {

// Problems found, each with the JSON pointer of the value; empty when the document conforms.
std::vector<std::string> SchemaProblems(const nlohmann::json& schema, const nlohmann::json& document);

// The schema file docs/<name> of the source tree.
nlohmann::json LoadSchema(const std::string& name);

// Validates a file with Debian's python3-jsonschema; gives its report, empty when the file conforms.
// Sets `available` false when python3 or the module is not there.
std::string PythonSchemaCheck(const std::string& schemaPath, const std::string& documentPath, bool& available);

}  // namespace quillon::testing
