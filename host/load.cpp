// From a model's description to block instances that are wired and ordered.
#include <algorithm>
#include <bit>
#include <filesystem>

#include "host/builtins.hpp"
#include "host/groupOrder.hpp"
#include "host/simulation.hpp"
#include "os/program.hpp"

namespace qor::host {
namespace {

using ModuleEntry = void (*)(int, mxArray*[], int, const mxArray*[]);
// A null entry marks a type that has not been loaded yet; registerMethods tests for it.
struct Module {
    ModuleEntry entry = nullptr;
    const BlockNames* names = nullptr;  // null where the folder's table does not know the type
};

// Shared by all blocks during one load, so that blocks of the same type use one entry point and
// each folder's table is read at most once. Modules point into these tables, whose places in the
// map stay put as further folders are added.
struct Modules {
    std::unordered_map<std::string, Module> byType;
    std::unordered_map<std::string, NameTable> namesByFolder;
};

// A folder without modules is the likelier fault, so it is named first.
ModelError unknownType(const BlockEntry& entry, std::span<const std::string> folders) {
    std::vector<std::string> types = builtinTypes();
    std::vector<std::string> empty;
    for (const std::string& folder : folders) {
        const std::vector<std::string> found = moduleTypes(folder);
        types.insert(types.end(), found.begin(), found.end());
        if (found.empty())
            empty.push_back(folder);
    }
    if (!empty.empty())
        return {entry.typeLine, "no modules in " + listOf(empty) + ", so the type " + quote(entry.type) +
                                    " is not known; --modules names the folder"};
    // The suggestion draws on the built-in types and on the modules of all folders together.
    return {entry.typeLine, "unknown type " + quote(entry.type) + didYouMean(entry.type, types)};
}

// The first folder that holds the file decides. If that file cannot be loaded the search ends with
// its error, and later folders are not tried.
Failure findModule(const BlockEntry& entry, std::span<const std::string> folders, Modules& modules, Module& module) {
    // The type becomes part of a file name, so a slash or a dot must not lead out of the folder.
    // The parameter is unsigned because isalnum is undefined for negative characters.
    const bool isPlainName = std::ranges::all_of(entry.type, [](unsigned char c) { return isalnum(c) || c == '_'; });
    for (const std::string& folder : folders) {
        const std::string file = folder + '/' + entry.type + os::moduleExtension();
        // With an error code, exists() does not throw: a folder that cannot be examined counts as
        // one without the file.
        std::error_code ignored;
        if (!isPlainName || !std::filesystem::exists(file, ignored))
            continue;
        std::string why;
        module.entry = reinterpret_cast<ModuleEntry>(os::loadFunction(file, "mexFunction", why));
        if (!module.entry)
            return ModelError{entry.typeLine, "cannot load type " + quote(entry.type) + ": " + why};
        // Read only when the first module from this folder is loaded.
        auto [table, isNew] = modules.namesByFolder.try_emplace(folder);
        if (isNew)
            table->second = readNameTable(folder);
        const auto names = table->second.find(entry.type);
        // A type that the table lacks still loads; its parameter keys and input count just go
        // unchecked.
        module.names = names == table->second.end() ? nullptr : &names->second;
        return {};
    }
    return unknownType(entry, folders);
}

Failure registerMethods(Block& block, std::span<const std::string> folders, Modules& modules,
                        const BlockNames*& names) {
    // Built-in types come first, so a module file with the same name is never looked for.
    if (registerBuiltin(block.entry->type, block.S)) {
        names = builtinNames(block.entry->type);
        return {};
    }
    // The lookup creates an empty record for a new type, which findModule fills in; later blocks
    // of the type find its entry set.
    Module& module = modules.byType[block.entry->type];
    if (!module.entry)
        if (Failure failure = findModule(*block.entry, folders, modules, module))
            return failure;
    names = module.names;

    // The address travels as the bits of a double and is only copied, never computed with. The
    // module copies it out during the call, so the array may go when this function returns.
    const OwnedArray instance(mxCreateDoubleMatrix(1, 1, mxREAL));
    *mxGetPr(instance.get()) = std::bit_cast<double>(&block.S);
    const mxArray* arguments[] = {instance.get()};
    module.entry(0, nullptr, 1, arguments);
    return {};
}

// A table written for other modules than those loaded is no guide.
bool fits(const BlockNames& names, const SimStruct& S) {
    return static_cast<int>(names.params.size()) == S.numParams && names.inputs == S.numInputs &&
           names.outputs == S.numOutputs;
}

// Runs before allocateStorage, which needs the counts that the block declares here.
Failure declareSizes(Block& block, const BlockNames* names, std::vector<ModelError>& warnings) {
    SimStruct& S = block.S;
    for (const ParamEntry& param : block.entry->params) {
        block.parameters.push_back({sealed(arrayOf(param.value))});
        block.paramPointers.push_back(block.parameters.back().value.get());
    }
    // Taken only after the loop, because growing the vector can move its elements; nothing may be
    // added to it from here on.
    S.params = block.paramPointers.data();
    S.givenParams = static_cast<int>(block.paramPointers.size());

    // The parameters are already in place, so the block can read them while it declares its sizes.
    S.mdlInitializeSizes(&S);
    // Tested before the error status, so that a wrong count is reported with both numbers and the
    // line of the parameters.
    if (S.numParams != S.givenParams)
        return ModelError{block.entry->paramsLine, "block " + quote(block.entry->name) + " (" + block.entry->type +
                                                       ") expects " + std::to_string(S.numParams) +
                                                       " parameters, not " + std::to_string(S.givenParams)};
    // Only now are the declared counts known against which the table is measured.
    if (names && fits(*names, S)) {
        block.outputNames = names->outputNames;
        if (Failure failure = checkParamKeys(*block.entry, *names, warnings))
            return failure;
        checkInputCount(*block.entry, *names, warnings);
    }
    return S.errorStatus ? Failure(errorOf(block)) : Failure();
}

void allocateStorage(Block& block) {
    SimStruct& S = block.S;
    block.realWork.resize(S.numRWork);
    block.pointerWork.resize(S.numPWork);
    block.inputPointers.resize(S.numInputs);
    block.constants.resize(S.numInputs);
    block.outputPointers.resize(S.numOutputs);
    // Each output has an allocation of its own, so its address stays valid while `outputs` grows;
    // inputs and log columns keep that address.
    for (double*& output : block.outputPointers)
        output = block.outputs.emplace_back(std::make_unique<double>()).get();
    // The block keeps these raw pointers, so none of the vectors may be resized after this.
    S.rWork = block.realWork.data();
    S.pWork = block.pointerWork.data();
    S.inputs = block.inputPointers.data();
    S.outputs = block.outputPointers.data();
}

Failure addBlock(Simulation& simulation, const BlockEntry& entry, std::span<const std::string> folders,
                 Modules& modules) {
    // Held by pointer, so the block stays where it is when the list grows; the name map, the
    // module and other blocks refer to it by address.
    Block& block = *simulation.blocks.emplace_back(std::make_unique<Block>());
    if (!simulation.blocksByName.emplace(entry.name, &block).second)
        return ModelError{entry.nameLine, "duplicate name " + quote(entry.name)};
    block.entry = &entry;
    // Also the index of the block's mark in makeSchedule.
    block.placeInFile = simulation.blocks.size() - 1;
    block.dialogPath = simulation.model.name + '/' + entry.name;
    // For block Axis1 of type QM_Axis in model m, the two paths are "m/Axis1" and
    // "m/Axis1/QM_Axis". The block points into the second, which must not change afterwards.
    block.functionPath = block.dialogPath + '/' + entry.type;
    block.S.path = block.functionPath.c_str();
    // All blocks read the one clock of the simulation through this pointer, so the simulation must
    // not move once it is loaded.
    block.S.time = &simulation.time;
    block.S.fixedStep = simulation.model.step;

    const BlockNames* names = nullptr;
    if (Failure failure = registerMethods(block, folders, modules, names))
        return failure;
    if (Failure failure = declareSizes(block, names, simulation.warnings))
        return failure;
    if (block.S.mdlInitializeSampleTimes)
        block.S.mdlInitializeSampleTimes(&block.S);
    // Set after the block's own method, which would otherwise overwrite the period, for example
    // with the inherited -1.
    block.S.sampleTime = entry.sampleTime;
    return {};
}

// "1 output: y", "3 outputs: 0 a, 1 b, 2 c", or only their number where they are not named.
std::string outputsOf(const Block& block) {
    const int count = block.S.numOutputs;
    std::string text = std::to_string(count) + (count == 1 ? " output" : " outputs");
    if (static_cast<int>(block.outputNames.size()) != count || count == 0)
        return text;
    for (int port = 0; port < count; ++port)
        text += (port == 0 ? ": " : ", ") + std::to_string(port) + ' ' + block.outputNames[port];
    return text;
}

// On success the port is within the source's outputs, so callers index its output pointers without
// a test of their own.
Failure findSource(const Simulation& simulation, const SignalName& signal, Block*& source) {
    const auto found = simulation.blocksByName.find(signal.block);
    if (found == simulation.blocksByName.end()) {
        std::vector<std::string> blocks;
        for (const auto& [name, block] : simulation.blocksByName)
            blocks.emplace_back(name);
        // Sorted, so that the suggestion does not depend on the order of the map.
        std::ranges::sort(blocks);
        return ModelError{signal.line, "unknown block " + quote(signal.block) + didYouMean(signal.block, blocks)};
    }
    source = found->second;
    const std::string written =
        signal.block + ':' + (signal.outputName.empty() ? std::to_string(signal.port) : signal.outputName);
    // A name is refused even if it exists, and serves only to find the number: with outputs a, b
    // and c, "Axis1:b" is answered with "Axis1:1".
    if (!signal.outputName.empty()) {
        const auto named = std::ranges::find(source->outputNames, signal.outputName);
        if (named == source->outputNames.end())
            return ModelError{signal.line, quote(written) + " is no signal: write \"block:output\"; " +
                                               quote(signal.block) + " has " + outputsOf(*source)};
        const std::string numbered = signal.block + ':' + std::to_string(named - source->outputNames.begin());
        return ModelError{
            signal.line, quote(written) + " is no signal: an output is written by its number, here " + quote(numbered)};
    }
    if (signal.port < 0 || signal.port >= source->S.numOutputs)
        return ModelError{signal.line, "unknown port " + quote(written) + ": the block has " + outputsOf(*source)};
    return {};
}

Failure connect(const Simulation& simulation, Block& block) {
    const std::vector<InputEntry>& inputs = block.entry->inputs;
    // Too many inputs are an error, while too few are accepted: the rest read their constants.
    if (inputs.size() > block.inputPointers.size())
        return ModelError{block.entry->inputsLine, "unknown port: block " + quote(block.entry->name) +
                                                       " has no input " + std::to_string(block.S.numInputs) + ", and " +
                                                       std::to_string(inputs.size()) + " inputs are given"};

    // Every input first points to its own constant, so one that is not wired reads 0 rather than
    // through a null pointer.
    for (size_t port = 0; port < block.inputPointers.size(); ++port)
        block.inputPointers[port] = &block.constants[port];
    for (size_t port = 0; port < inputs.size(); ++port) {
        block.constants[port] = inputs[port].constant;
        if (!inputs[port].source)
            continue;
        Block* source = nullptr;
        if (Failure failure = findSource(simulation, *inputs[port].source, source))
            return failure;
        // The input reads the source's output in place, without a copy. The source may stand later
        // in the file, so all blocks must have their storage before any is connected.
        block.inputPointers[port] = source->outputPointers[inputs[port].source->port];
        // Only a block with feedthrough needs its sources run first. Without it none are recorded,
        // which is how such a block can close a loop.
        if (block.S.feedthrough)
            block.sources.push_back(source);
    }
    // By place in the file, so that the order of a block's inputs does not affect the schedule.
    std::ranges::sort(block.sources, {}, &Block::placeInFile);
    return {};
}

// File order, with the sources of a block moved ahead of it. The walk keeps its own stack: chains can be long.
Failure makeSchedule(Simulation& simulation) {
    // Open means on the current path, still waiting for its sources.
    enum class Mark { New, Open, Scheduled };
    // `nextSource` is where the walk resumes when it comes back to the block.
    struct Visit {
        Block* block;
        size_t nextSource;
    };
    std::vector<Mark> marks(simulation.blocks.size(), Mark::New);
    std::vector<Visit> path;
    // Does nothing for a block already met, so a source shared by several blocks, or wired twice
    // to one, is scheduled once.
    const auto visit = [&](Block* block) {
        if (marks[block->placeInFile] == Mark::New) {
            marks[block->placeInFile] = Mark::Open;
            path.push_back({block, 0});
        }
    };

    for (const auto& root : simulation.blocks)
        for (visit(root.get()); !path.empty();) {
            Block* block = path.back().block;
            // All sources are scheduled by now, so the block may follow. With A, B and C in the
            // file and A reading C, the order becomes C, A, B.
            if (path.back().nextSource == block->sources.size()) {
                marks[block->placeInFile] = Mark::Scheduled;
                simulation.schedule.push_back({block, block->entry->period});
                path.pop_back();
                continue;
            }
            Block* source = block->sources[path.back().nextSource++];
            // An open source is itself waiting for this block, directly or through others. A block
            // that reads its own output is caught here too.
            if (marks[source->placeInFile] == Mark::Open)
                return ModelError{block->entry->inputsLine, "algebraic loop from " + quote(source->entry->name) +
                                                                " to " + quote(block->entry->name) +
                                                                " and back: break it with a UnitDelay"};
            visit(source);
        }

    // Collected from the finished schedule, so the delays keep its order.
    for (const Task& task : simulation.schedule)
        if (isUnitDelay(task.block->S))
            simulation.delays.push_back(task);
    return {};
}

Failure connectLog(Simulation& simulation, const std::vector<LogEntry>& log) {
    for (const LogEntry& entry : log) {
        Block* source = nullptr;
        if (Failure failure = findSource(simulation, entry.signal, source))
            return failure;
        // A column holds the address of the output, so addRow sees the current value without
        // looking up the block.
        simulation.columns.push_back({source->outputPointers[entry.signal.port], entry.signal.element});
    }
    // Blocks without real work are left out, so every vector listed has at least one element.
    for (const auto& block : simulation.blocks)
        if (!block->realWork.empty())
            simulation.realWorkVectors.emplace_back(block->realWork);
    std::ranges::sort(simulation.realWorkVectors, {}, [](auto work) { return work.data(); });
    return {};
}

}  // namespace

// The first failure ends the load and leaves the simulation partly built. Blocks keep pointers to
// their entries, so the model's list of blocks must not change afterwards.
Failure load(Simulation& simulation, std::span<const std::string> moduleFolders) {
    Modules modules;
    for (const BlockEntry& entry : simulation.model.blocks)
        if (Failure failure = addBlock(simulation, entry, moduleFolders, modules))
            return failure;
    // In a pass of its own, so that what the steps touch lies close together.
    for (const auto& block : simulation.blocks)
        allocateStorage(*block);
    for (const auto& block : simulation.blocks)
        if (Failure failure = connect(simulation, *block))
            return failure;
    if (Failure failure = makeSchedule(simulation))
        return failure;
    // Needs the finished schedule; it only adds warnings and cannot fail the load.
    checkGroupOrder(simulation, simulation.warnings);
    return simulation.model.log ? connectLog(simulation, *simulation.model.log) : Failure();
}

}  // namespace qor::host
