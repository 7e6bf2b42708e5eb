/*
 * Writes failed.json and reads it back. failure_record_text builds an ordered JSON object, so keys
 * appear in the order they are set. parse_failure_record takes the same object back into a
 * FailureRecord. write_failure_record makes the folder and replaces the file whole, and
 * remove_failure_record deletes it, ignoring any error.
 */
#include "results/failure_record.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "results/output_file.h"
#include "results/table_text.h"

namespace tarvelin {

namespace fs = std::filesystem;

std::string failure_record_text(const FailureRecord& failure)
{
    nlohmann::ordered_json document;
    document["program"] = failure.program;
    // Written for the reader of the file; parse_failure_record does not read it back.
    document["version"] = TARVELIN_VERSION;
    document["command_line"] = failure.command_line;
    document["failed_utc"] = failure.failed_utc;
    document["record"]["path"] = table_text(failure.record);
    // An empty channel is written as null, and parsing takes only a string, so it comes back
    // empty.
    document["record"]["channel"] =
        failure.channel.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(failure.channel);
    document["message"] = table_text(failure.message);
    // Indented by two spaces; with the replace handler, bytes that are not valid UTF-8 become
    // U+FFFD instead of making dump throw.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<FailureRecord> parse_failure_record(const std::string& text)
{
    try {
        // A parse error, a missing key (at) or a wrong type (get) throws a json::exception, which
        // makes the result none.
        const nlohmann::json document = nlohmann::json::parse(text);
        FailureRecord failure;
        failure.program = document.at("program").get<std::string>();
        failure.failed_utc = document.at("failed_utc").get<std::string>();
        const nlohmann::json& record = document.at("record");
        failure.record = record.at("path").get<std::string>();
        if (record.at("channel").is_string()) failure.channel = record.at("channel").get<std::string>();
        failure.message = document.at("message").get<std::string>();
        // command_line is optional: missing or not an array gives an empty list, and elements that
        // are not strings are skipped.
        const nlohmann::json command = document.value("command_line", nlohmann::json());
        if (command.is_array())
            for (const nlohmann::json& argument : command)
                if (argument.is_string()) failure.command_line.push_back(argument.get<std::string>());
        return failure;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

int write_failure_record(const std::string& folder, const FailureRecord& failure)
{
    std::error_code made;
    // The error here is not checked; a folder that could not be made shows up as
    // replace_whole_file's error.
    fs::create_directories(folder, made);
    return replace_whole_file((fs::path(folder) / failure_record_name).string(), failure_record_text(failure));
}

void remove_failure_record(const std::string& folder)
{
    std::error_code ignored;
    fs::remove(fs::path(folder) / failure_record_name, ignored);
}

}  // namespace tarvelin
