// The log of a run: CSV, streamed in whole rows.
#pragma once

#include <chrono>

#include "host/simulation.hpp"
#include "os/lineOutput.hpp"

namespace qor::host {

struct CsvLog {
    os::LineOutput output;
    std::string unwritten = {};
    std::chrono::steady_clock::time_point lastWrite = {};
};

void addHeader(CsvLog& log, const std::vector<LogEntry>& columns);

void addRow(CsvLog& log, const Simulation& simulation);

// Writes when enough has gathered, or when a reader of a slow model has waited long enough.
os::Result flushIfDue(CsvLog& log);

// Writes the rest and closes the output.
os::Result finish(CsvLog& log);

}  // namespace qor::host
