// The host functions that blocks call by name: bdroot, gcs, get_param, set_param and lasterr.
#pragma once

#include "host/simulation.hpp"

namespace qor::host {

// Routes the modules' messages and calls to this simulation, or to none.
void serveModules(Simulation* simulation);

// set_param. The block sees the value from the next step on. False, with `lastError` set, if it is refused.
bool setParameter(Simulation& simulation, const std::string& path, const std::string& key, const std::string& text);

}  // namespace qor::host
