#include "batch/campaign_checks.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "run/record_run.h"
#include "platform/shown_name.h"
#include "platform/file_identity.h"
#include "results/failure_record.h"
#include "results/fatigue_file.h"
#include "results/campaign_summary.h"
#include "results/run_json.h"
#include "results/spectrum_files.h"
#include "results/spectrum_table.h"
#include "run/record_phases.h"

namespace tarvelin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t none = static_cast<std::size_t>(-1);

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const
    {
        return std::hash<unsigned long long>()(id.index ^ (id.device * 0x9e3779b97f4a7c15ULL));
    }
};

struct IdentityEqual {
    bool operator()(const FileIdentity& a, const FileIdentity& b) const { return same_identity(a, b); }
};

// The records by what their names reach: a file's identity when it exists,
// else the place the name would be created at. Two records may reach one
// file by two names.
class RecordIndex {
public:
    explicit RecordIndex(const std::vector<std::string>& records) : records_(records)
    {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const FileIdentity id = identity_of_name(records[i]);
            if (id.known)
                by_identity_[id].push_back(i);
            else
                by_place_[place_of_name(records[i])].push_back(i);
        }
    }

    // The first record other than `except` (none: any) that the name
    // reaches, or none.
    std::size_t find(const std::string& name, std::size_t except) const
    {
        const FileIdentity id = identity_of_name(name);
        const std::vector<std::size_t>* candidates = nullptr;
        if (id.known) {
            auto at = by_identity_.find(id);
            if (at != by_identity_.end()) candidates = &at->second;
        } else if (!by_place_.empty()) {  // only then is a place worth resolving
            auto at = by_place_.find(place_of_name(name));
            if (at != by_place_.end()) candidates = &at->second;
        }
        if (candidates)
            for (std::size_t i : *candidates)
                if (i != except && same_file(name, records_[i])) return i;
        return none;
    }

private:
    const std::vector<std::string>& records_;
    std::unordered_map<FileIdentity, std::vector<std::size_t>, IdentityHash, IdentityEqual> by_identity_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_place_;
};

std::string in_quotes(const std::string& name) { return shown_name(name, Quotes::always); }

// The folders this check created, removed again when it ends (the deepest
// first, each only if still empty) unless they are kept for the records.
class CreatedFolders {
public:
    CreatedFolders() = default;
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders()
    {
        if (kept_) return;
        std::error_code ignored;
        for (auto at = made_.rbegin(); at != made_.rend(); ++at) fs::remove(*at, ignored);
    }

    // Creates the folder and its missing parents. One that cannot be made is
    // left to its record's run to report; a dangling link on the way may
    // come to reach a folder made for another record.
    void make(const std::string& folder)
    {
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
            const bool made = fs::create_directory(*at, ec);
            if (ec) return;
            if (made) made_.push_back(*at);
        }
    }

    bool made(const fs::path& folder) const { return std::find(made_.begin(), made_.end(), folder) != made_.end(); }

    void keep() { kept_ = true; }

private:
    std::vector<fs::path> made_;
    bool kept_ = false;
};

// The files the user named besides the records, which a run reads before
// any record and must never write: the requirement, the test PSD and the
// frequency list.
std::vector<std::string> named_files(const BatchOptions& o)
{
    std::vector<std::string> names;
    if (o.record.requirement && !o.record.requirement->file.empty()) names.push_back(o.record.requirement->file);
    if (o.record.random_test) names.push_back(o.record.random_test->psd.file);
    if (!o.record.frequencies.file.empty()) names.push_back(o.record.frequencies.file);
    return names;
}

std::string folder_taken_by_record(const BatchOptions& o, const RecordIndex& records)
{
    for (std::size_t i = 0; i < o.records.size(); ++i) {
        // Only a folder name that reaches a file can be a record's; a record
        // that is not there fails to open, whatever its folder.
        if (!identity_of_name(o.folders[i]).known) continue;
        const std::size_t j = records.find(o.folders[i], none);
        if (j == none) continue;
        if (same_file(o.folders[i], o.records[i]))
            return in_quotes(o.records[i]) + ": its folder " + in_quotes(o.folders[i]) + " would be the record itself";
        return in_quotes(o.records[i]) + " would make its folder " + in_quotes(o.folders[i]) + " where the record " +
               in_quotes(o.records[j]) + " is";
    }
    return {};
}

std::string folder_shared(const BatchOptions& o)
{
    std::unordered_map<FileIdentity, std::size_t, IdentityHash, IdentityEqual> owners;
    for (std::size_t i = 0; i < o.records.size(); ++i) {
        const FileIdentity id = identity_of_name(o.folders[i]);
        if (!id.known) continue;
        auto [at, added] = owners.emplace(id, i);
        if (!added)
            return in_quotes(o.records[at->second]) + " and " + in_quotes(o.records[i]) +
                   " would both write to one folder, " + in_quotes(o.folders[at->second]) + " and " +
                   in_quotes(o.folders[i]);
    }
    return {};
}

// Every folder and file a record's run makes or writes, channels' included,
// against the records and the other files the user named.
std::string result_over_record(const BatchOptions& o, const RecordIndex& records)
{
    const std::vector<std::string> named = named_files(o);
    const RecordIndex named_index(named);
    for (std::size_t i = 0; i < o.records.size(); ++i) {
        const ResultPlaces places = result_places(o.records[i], o.folders[i], o.record);
        // The record's own folder is checked before any folder is made.
        for (std::size_t k = 1; k < places.folders.size(); ++k) {
            const std::size_t j = records.find(places.folders[k], none);
            if (j != none)
                return in_quotes(o.records[i]) + " would make its folder " + in_quotes(places.folders[k]) +
                       " where the record " + in_quotes(o.records[j]) + " is";
            const std::size_t n = named_index.find(places.folders[k], none);
            if (n != none)
                return in_quotes(o.records[i]) + " would make its folder " + in_quotes(places.folders[k]) +
                       " where " + in_quotes(named[n]) + " is";
        }
        for (const std::string& result : places.files) {
            const std::size_t j = records.find(result, i);
            if (j != none)
                return in_quotes(o.records[i]) + " would overwrite the record " + in_quotes(o.records[j]) +
                       " with its result " + in_quotes(result);
            const std::size_t n = named_index.find(result, none);
            if (n != none)
                return in_quotes(o.records[i]) + " would overwrite " + in_quotes(named[n]) + " with its result " +
                       in_quotes(result);
        }
    }
    return {};
}

// The campaign's summary, written over whatever bears its name at the end.
std::string summary_over_record(const BatchOptions& o, const RecordIndex& records)
{
    const std::string summary = summary_path(o.output_dir);
    const std::size_t j = records.find(summary, none);
    if (j == none) return {};
    return "the summary " + in_quotes(summary) + " would overwrite the record " + in_quotes(o.records[j]);
}

}  // namespace

std::string find_campaign_clash(BatchOptions& options)
{
    const RecordIndex records(options.records);
    // Before any folder is made: one where a record is cannot be made.
    std::string clash = folder_taken_by_record(options, records);
    if (!clash.empty()) return clash;

    // A folder where a missing record would be, known before the folders
    // exist: that record must still fail to open as missing.
    std::vector<bool> at_missing_record;
    for (const std::string& folder : options.folders)
        at_missing_record.push_back(records.find(folder, none) != none);

    CreatedFolders created;
    for (const std::string& folder : options.folders) created.make(folder);
    clash = folder_shared(options);
    if (clash.empty()) clash = result_over_record(options, records);
    if (clash.empty()) clash = summary_over_record(options, records);
    if (!clash.empty()) return clash;
    // Made once: each record's run removes its own again if it fails.
    created.keep();
    for (std::size_t i = 0; i < options.folders.size(); ++i) {
        const bool made = created.made(options.folders[i]);
        std::error_code ignored;
        if (made && at_missing_record[i]) fs::remove(options.folders[i], ignored);
        options.folder_made.push_back(made && !at_missing_record[i]);
    }
    return {};
}

}  // namespace tarvelin
