// Models around the two blocks that keep values in files.
#pragma once

#include "tests/param/support.hpp"
#include "tests/support/files.hpp"

namespace qor::test {

enum class Command { None, Sets, Gets, Save, Load };

struct SetsRun {
    Log log;
    double error;
    double code;
};

// parsets "sets" with two sets in sets.qvs and its first connection on a:Value. It gets one command in the first of
// two steps, with 10, 11, ... on its inputs. The constants a, b and c start as 1, 2 and 3.
inline SetsRun runSets(const TempFolder& folder, Command command, double set, const Params& changes = {}) {
    Model model = modelOfSteps(2);
    model.fileName = folder.modelFile();
    Params params = {{"sets", 2}, {"startSet", -1}, {"digits", 6}, {"width", 0}, {"file", "sets"}, {"prefix", "."}};
    Inputs inputs;
    for (int connection = 0; connection < 16; ++connection) {
        params.push_back({"conn" + std::to_string(connection), connection == 0 ? "a:Value" : ""});
        inputs.emplace_back(10 + connection);
    }
    inputs.emplace_back(set);
    for (const Command port : {Command::Sets, Command::Gets, Command::Save, Command::Load})
        inputs.emplace_back(port == command ? 1 : 0);
    model.add("sets", "parsets", inputs, with(params, changes));
    addConstant(model, "a", 1);
    addConstant(model, "b", 2);
    addConstant(model, "c", 3);
    addArray(model, "sub/vector", Row{4, 1234.56789});
    model.logArray("sub/vector:0", 2);

    const Log log = model.run();
    return {log, log["sets:16"].back(), log["sets:17"].back()};
}

// silo "silo" on value.txt, with the default -1; one step for each value of SAVE.
inline Log runSilo(const TempFolder& folder, const Column& value, const Column& save, const Column& load,
                   const Params& changes = {}) {
    Model model = modelOfSteps(save.size());
    model.fileName = folder.modelFile();
    model.add("silo", "silo", {model.sequence(value), model.sequence(save), model.sequence(load)},
              with({{"file", "value.txt"}, {"saveMode", 0}, {"loadMode", 0}, {"defaultValue", -1}}, changes));
    return model.run();
}

}  // namespace qor::test
