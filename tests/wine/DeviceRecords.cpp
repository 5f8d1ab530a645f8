/*
 * Reads the record file afresh for every question, so lines added since the last call are seen.
 * Positions count parsed records, not file lines: a caller takes Count() before an action and
 * passes it as `from` to Trace or Payloads afterwards.
 */
#include "DeviceRecords.h"

#include <fstream>
#include <utility>

namespace emuhid {

DeviceRecords::DeviceRecords(std::string path) : path_(std::move(path)) {}

std::vector<Record> DeviceRecords::All() const
{
    std::vector<Record> records;
    std::ifstream file(path_);
    std::string line;
    while (std::getline(file, line))
        if (!line.empty() && line != "ready")
            records.push_back(ParseRecord(line));
    return records;
}

std::string DeviceRecords::Trace(std::size_t from) const
{
    std::string trace;
    const std::vector<Record> records = All();
    for (std::size_t i = from; i < records.size(); ++i) {
        const std::string &token = records[i].token;
        // Only the first letter is looked at, so a second timer's "2:W" stays out of the trace.
        if (token[0] != 'W' && token[0] != 'U')
            continue;
        if (!trace.empty())
            trace += ' ';
        trace += token[0];
        if (token.back() == '!')
            trace += '!';
    }
    return trace;
}

std::vector<Payload> DeviceRecords::Payloads(std::string_view kind, std::size_t from) const
{
    std::vector<Payload> payloads;
    const std::vector<Record> records = All();
    // A `from` at or past the end gives an empty list.
    for (std::size_t i = from; i < records.size(); ++i)
        if (records[i].token.starts_with(kind) && records[i].token.back() != '!')
            payloads.push_back(PayloadOf(records[i].detail));
    return payloads;
}

} // namespace emuhid
