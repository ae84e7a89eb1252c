// Where an axes group runs among its axes.
#pragma once

#include "host/simulation.hpp"

namespace qor::host {

// A warning for each axes group that the schedule runs after some of its axes and before others, which the group
// refuses. Its axes are those that MC_AddAxisToGroup blocks give it, each traced back along the references that the
// blocks pass on.
void checkGroupOrder(const Simulation& simulation, std::vector<ModelError>& warnings);

}  // namespace qor::host
