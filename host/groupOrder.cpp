// Where an axes group runs among its axes, from the wiring of its MC_AddAxisToGroup blocks.
#include "host/groupOrder.hpp"

#include <algorithm>

#include "host/names.hpp"

namespace qor::host {
namespace {

constexpr std::string_view kGroupType = "QM_AxesGroup";
constexpr std::string_view kAxisType = "QM_Axis";
constexpr std::string_view kAddAxisType = "MC_AddAxisToGroup";
constexpr int kGroupInput = 0;  // of MC_AddAxisToGroup
constexpr int kAxisInput = 1;

// The block of `type` whose reference reaches this input: a command block passes the reference of its input k on at
// its output k. Null where the wire ends elsewhere.
const Block* ownerOf(const Simulation& simulation, const Block& block, int input, std::string_view type) {
    const Block* at = &block;
    // A chain without a loop meets each block at most once, so one that needs more hops than there
    // are blocks must be going round.
    for (size_t hops = 0; hops <= simulation.blocks.size(); ++hops) {
        const std::vector<InputEntry>& inputs = at->entry->inputs;
        // The wire also ends here if the entry gives fewer inputs than the number being followed,
        // or if the input is a constant.
        if (input >= static_cast<int>(inputs.size()) || !inputs[input].source)
            return nullptr;
        const auto found = simulation.blocksByName.find(inputs[input].source->block);
        if (found == simulation.blocksByName.end())
            return nullptr;
        at = found->second;
        input = inputs[input].source->port;
        // Only output 0 of the owner is its reference. At a block of another type the walk goes on
        // from the input with the number of the output just reached: from output 1 to input 1.
        if (at->entry->type == type)
            return input == 0 ? at : nullptr;
    }
    return nullptr;  // a loop of references
}

struct Membership {
    const Block* group;
    std::vector<const Block*> axes;
};

std::string namesOf(const std::vector<const Block*>& blocks) {
    std::vector<std::string> names;
    names.reserve(blocks.size());
    for (const Block* block : blocks)
        names.push_back(quote(block->entry->name));
    return listOf(names);
}

}  // namespace

void checkGroupOrder(const Simulation& simulation, std::vector<ModelError>& warnings) {
    std::vector<Membership> groups;
    for (const auto& block : simulation.blocks) {
        if (block->entry->type != kAddAxisType)
            continue;
        const Block* group = ownerOf(simulation, *block, kGroupInput, kGroupType);
        const Block* axis = ownerOf(simulation, *block, kAxisInput, kAxisType);
        // A block whose group or axis cannot be traced says nothing about membership and is left
        // out.
        if (!group || !axis)
            continue;
        auto member = std::ranges::find(groups, group, &Membership::group);
        if (member == groups.end())
            member = groups.insert(groups.end(), {group, {}});
        // An axis added to the group by several blocks counts once, so a warning names it once.
        if (std::ranges::find(member->axes, axis) == member->axes.end())
            member->axes.push_back(axis);
    }

    // The position in the schedule, so makeSchedule must have run; a block that is not in it would
    // get the end position.
    const auto placeOf = [&simulation](const Block* block) {
        return std::ranges::find(simulation.schedule, block, &Task::block) - simulation.schedule.begin();
    };
    for (Membership& member : groups) {
        // In order of running, so that the axes before the group form one run and those after it
        // another.
        std::ranges::sort(member.axes, {}, placeOf);
        const auto place = placeOf(member.group);
        const auto later = std::ranges::find_if(member.axes, [&](const Block* axis) { return placeOf(axis) > place; });
        // Nothing to warn about if all axes run on the same side. With axes at places 2 and 7 and
        // the group at 5, `later` is the second axis, and the warning names one axis on each side.
        if (later == member.axes.begin() || later == member.axes.end())
            continue;
        const std::vector<const Block*> before(member.axes.begin(), later);
        const std::vector<const Block*> after(later, member.axes.end());
        warnings.push_back({member.group->entry->nameLine,
                            "warning: axes group " + quote(member.group->entry->name) +
                                " runs between its axes, after " + namesOf(before) + " and before " + namesOf(after) +
                                "; it refuses that place with -708: write it after all of its axes or before all"});
    }
}

}  // namespace qor::host
