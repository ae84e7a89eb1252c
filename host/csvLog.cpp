// Gathering the rows of the log, and when they are written.
#include "host/csvLog.hpp"

namespace qor::host {
namespace {

constexpr size_t kFileBatch = 65536;
constexpr size_t kPipeBatch = 2048;
constexpr std::chrono::milliseconds kLongestDelay(20);

// Inner quotes are doubled before quote() is applied, so a"b is handed over as a""b; a title
// without comma, quote or line break is written bare.
std::string csvField(const std::string& title) {
    if (title.find_first_of(",\"\r\n") == std::string::npos)
        return title;
    std::string escaped;
    for (const char c : title)
        escaped.append(c == '"' ? 2 : 1, c);
    return quote(escaped);
}

// The buffer is emptied and the delay restarted even when the write fails, so those rows are not
// tried again and the result is the only trace.
os::Result flush(CsvLog& log) {
    const os::Result result = os::writeLines(log.output, log.unwritten);
    log.unwritten.clear();
    log.lastWrite = std::chrono::steady_clock::now();
    return result;
}

}  // namespace

void addHeader(CsvLog& log, const std::vector<LogEntry>& columns) {
    log.unwritten.reserve(2 * kFileBatch);
    log.unwritten += 't';
    for (const LogEntry& column : columns)
        log.unwritten += ',' + csvField(column.title);
    log.unwritten += '\n';
}

void addRow(CsvLog& log, const Simulation& simulation) {
    appendNumber(log.unwritten, simulation.time);
    for (const LogColumn& column : simulation.columns) {
        log.unwritten += ',';
        appendNumber(log.unwritten, valueOf(simulation, column));
    }
    log.unwritten += '\n';
}

os::Result flushIfDue(CsvLog& log) {
    // 65536 bytes for a regular file and 2048 for other outputs; after 20 ms one short row is
    // enough.
    const bool due = log.unwritten.size() >= (log.output.isRegularFile ? kFileBatch : kPipeBatch) ||
                     std::chrono::steady_clock::now() - log.lastWrite >= kLongestDelay;
    return due ? flush(log) : os::kDone;
}

os::Result finish(CsvLog& log) {
    const os::Result written = flush(log);
    // The write's error comes first: closing is tried only once the rest has been written.
    return written.done() ? os::close(log.output.file) : written;
}

}  // namespace qor::host
