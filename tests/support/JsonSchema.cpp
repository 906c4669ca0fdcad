/*
 * Walks a schema and a document side by side and gathers mismatches as text instead of throwing at
 * the first one. SchemaProblems sets up a Checker on the whole schema, and Check calls itself for
 * references, object members and array elements, lengthening the path as it descends into the
 * value. LoadSchema supplies a schema from the source tree. PythonSchemaCheck shares nothing with
 * the Checker: it has Python's jsonschema validate two files, which gives a verdict independent of
 * this one.
 */
#include "JsonSchema.hpp"

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

namespace quillon::testing {

namespace {

using nlohmann::json;

bool HasType(const json& value, const std::string& type)
{
    if (type == "null")
        return value.is_null();
    if (type == "boolean")
        return value.is_boolean();
    // A float without a fraction counts as an integer too: 3.0 truncates to 3 and stays equal,
    // while 3.5 truncates to 3 and is refused.
    if (type == "integer")
        return value.is_number_integer() ||
               (value.is_number_float() && value.get<double>() == static_cast<long long>(value.get<double>()));
    if (type == "number")
        return value.is_number();
    if (type == "string")
        return value.is_string();
    if (type == "array")
        return value.is_array();
    if (type == "object")
        return value.is_object();
    // A type name not listed above matches no value, so a misspelt one shows up as a type problem.
    return false;
}

class Checker
{
public:
    explicit Checker(const json& root) : root_(root) {}

    // Only appends to problems, so an empty list afterwards means that the value conforms. `at` is
    // the JSON pointer of `value`, and `schema` is the part of the root schema that applies to it.
    void Check(const json& schema, const json& value, const std::string& at)
    {
        // Title, description, $schema and $id are accepted but have no effect on the result. Add
        // another keyword here only together with code below that enforces it, or it would pass
        // unchecked.
        static const std::set<std::string> known = {"$schema",
                                                    "$id",
                                                    "title",
                                                    "description",
                                                    "type",
                                                    "enum",
                                                    "pattern",
                                                    "minimum",
                                                    "required",
                                                    "properties",
                                                    "additionalProperties",
                                                    "items",
                                                    "oneOf",
                                                    "$ref",
                                                    "definitions",
                                                    "exclusiveMinimum",
                                                    "dependencies"};
        for (const auto& [key, _] : schema.items())
            if (!known.count(key))
                problems.push_back(at + ": the checker does not know the keyword " + key);
        // The name after the prefix is looked up in the root schema, not in the current part:
        // "#/definitions/limit" gives "limit". Keywords standing beside the reference are still
        // applied afterwards.
        if (schema.contains("$ref")) {
            const std::string ref = schema["$ref"];
            const std::string prefix = "#/definitions/";
            if (ref.rfind(prefix, 0) != 0 || !root_["definitions"].contains(ref.substr(prefix.size()))) {
                problems.push_back(at + ": unknown reference " + ref);
                return;
            }
            Check(root_["definitions"][ref.substr(prefix.size())], value, at);
        }
        if (schema.contains("type")) {
            const json& type = schema["type"];
            bool ok = false;
            // The type may be one name or a list of alternatives; ["string", "null"] accepts
            // either.
            if (type.is_string())
                ok = HasType(value, type);
            else
                for (const auto& t : type)
                    ok = ok || HasType(value, t);
            // Stops here on a wrong type, since the remaining keywords would only add follow-on
            // problems for the same value.
            if (!ok) {
                problems.push_back(at + ": " + value.dump() + " is not of type " + type.dump());
                return;
            }
        }
        if (schema.contains("enum")) {
            bool found = false;
            for (const auto& e : schema["enum"])
                found = found || e == value;
            if (!found)
                problems.push_back(at + ": " + value.dump() + " is none of " + schema["enum"].dump());
        }
        // The search accepts a match anywhere in the string, so a pattern must carry ^ and $ to
        // cover all of it.
        if (schema.contains("pattern") && value.is_string() &&
            !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
            problems.push_back(at + ": " + value.dump() + " does not match " + schema["pattern"].dump());
        // A limit of 0 lets 0 pass here, while exclusiveMinimum below refuses it; values that are
        // not numbers skip both.
        if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>())
            problems.push_back(at + ": " + value.dump() + " is below " + schema["minimum"].dump());
        if (schema.contains("exclusiveMinimum") && value.is_number() &&
            value.get<double>() <= schema["exclusiveMinimum"].get<double>())
            problems.push_back(at + ": " + value.dump() + " is not above " + schema["exclusiveMinimum"].dump());
        // Maps a member name to the names that must accompany it; nothing is demanded when that
        // member is absent.
        if (schema.contains("dependencies") && value.is_object())
            for (const auto& [name, needs] : schema["dependencies"].items())
                if (value.contains(name))
                    for (const auto& need : needs)
                        if (!value.contains(need.get<std::string>()))
                            problems.push_back(at + ": " + name + " is there without " + need.get<std::string>());
        if (schema.contains("oneOf")) {
            int matches = 0;
            for (const auto& option : schema["oneOf"]) {
                // Each option gets a Checker of its own, so the problems of options that don't
                // match stay out of the result. It is given the whole schema so that references
                // inside the option still resolve.
                Checker inner(root_);
                inner.Check(option, value, at);
                matches += inner.problems.empty() ? 1 : 0;
            }
            // Two matching options are as wrong as none.
            if (matches != 1)
                problems.push_back(at + ": " + value.dump() + " matches " + std::to_string(matches) +
                                   " of the oneOf options, not one");
        }
        if (value.is_object()) {
            if (schema.contains("required"))
                for (const auto& name : schema["required"])
                    if (!value.contains(name.get<std::string>()))
                        problems.push_back(at + ": " + name.get<std::string>() + " is missing");
            // Falls back to an empty object, so that without "properties" each member counts as an
            // additional one.
            const json properties = schema.value("properties", json::object());
            for (const auto& [name, member] : value.items()) {
                if (properties.contains(name))
                    Check(properties[name], member, at + "/" + name);
                else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false)
                    problems.push_back(at + ": " + name + " is not allowed");
            }
        }
        if (value.is_array() && schema.contains("items"))
            for (size_t i = 0; i < value.size(); ++i)
                Check(schema["items"], value[i], at + "/" + std::to_string(i));
    }

    std::vector<std::string> problems;

private:
    // Refers to the caller's schema without copying it, so that schema must outlive the Checker.
    const json& root_;
};

}  // namespace

std::vector<std::string> SchemaProblems(const nlohmann::json& schema, const nlohmann::json& document)
{
    Checker checker(schema);
    checker.Check(schema, document, "");
    return checker.problems;
}

nlohmann::json LoadSchema(const std::string& name)
{
    std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/docs/" + name);
    // A file that cannot be opened reads as empty input, on which parse throws.
    return nlohmann::json::parse(in);
}

std::string PythonSchemaCheck(const std::string& schemaPath, const std::string& documentPath, bool& available)
{
    // The status is non-zero both when the interpreter is missing and when the import fails.
    available = std::system("/usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
    if (!available)
        return {};
    // The paths reach the script as sys.argv[1] and sys.argv[2]. Standard error joins the pipe
    // because the traceback of a failed validation is the report.
    const std::string command =
        "/usr/bin/python3 -c 'import json,sys,jsonschema; "
        "jsonschema.Draft7Validator(json.load(open(sys.argv[1]))).validate(json.load(open(sys.argv[2])))' '" +
        schemaPath + "' '" + documentPath + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // The output has been read to its end before this waits for the child; closing earlier
        // could cut the report short.
        const int status = pclose(pipe);
        if (status == 0)
            return {};
        // An empty result means that the file conforms, so a silent failure needs a text of its
        // own.
        return output.empty() ? "python3 failed" : output;
    }
    return "python3 could not be started";
}

}  // namespace quillon::testing
