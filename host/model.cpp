// The reader of model files.
#include "host/model.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "host/toml.hpp"

namespace qor::host {
namespace {

// Lies below the largest int64_t, about 9.2e18, so a step count that passes the check against it
// can be cast without overflow.
constexpr double kMostSteps = 4e18;

template <class Located>
int lineOf(const Located& item) {
    return std::max(1, static_cast<int>(item.source().begin.line));
}

ModelError errorAt(const toml::node& node, std::string cause) {
    return {lineOf(node), std::move(cause)};
}

// Points into the table it was made from, so it must not outlive that table.
struct Entry {
    const toml::key* key;
    const toml::node* value;
};

// toml++ sorts a table by its keys.
std::vector<Entry> inFileOrder(const toml::table& table) {
    std::vector<Entry> entries;
    for (const auto& [key, value] : table)
        entries.push_back({&key, &value});
    // Restores the order of writing by source position. Parameters depend on it, as they are
    // matched to their names by place; for errors it means that the first faulty entry in the file
    // is the one reported.
    std::ranges::sort(entries, [](Entry a, Entry b) { return a.key->source().begin < b.key->source().begin; });
    return entries;
}

Failure refuseUnknownKeys(const toml::table& table, std::initializer_list<std::string_view> known) {
    for (const Entry entry : inFileOrder(table))
        if (std::ranges::find(known, entry.key->str()) == known.end())
            return ModelError{lineOf(*entry.key), "unknown key " + quote(entry.key->str())};
    return {};
}

// Takes both 3 and 3.0, since TOML keeps integers and floats apart. Texts and booleans give
// nothing rather than being converted.
std::optional<double> numberOf(const toml::node& node) {
    if (const auto* integer = node.as_integer())
        return static_cast<double>(integer->get());
    return node.value_exact<double>();
}

// The whole text must be the number: "12" passes, while "12x", " 12", an empty text and a value
// too large for int give nothing.
std::optional<int> wholeInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

// Splits "block:output" or "block:output[element]". With "plant:1[3]" the part after the colon is
// "1[3]"; the bracket is at 1, so the element is "3" and the port text shrinks to "1". Whether an
// element is allowed is left to the caller: readInputs refuses it, readLog does not. A node that
// is no string reads as an empty text and fails for want of a colon.
Failure readSignalName(const toml::node& node, SignalName& signal) {
    const std::string text = node.value_or(std::string());
    const ModelError malformed = errorAt(node, quote(text) + " is no signal: write \"block:output\"");
    // The last colon separates, so a block's name may itself contain colons: "a:b:2" is output 2
    // of block "a:b".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return malformed;

    std::string_view portText = std::string_view(text).substr(colon + 1);
    if (const size_t bracket = portText.find('['); bracket != std::string_view::npos && portText.ends_with(']')) {
        signal.element = wholeInt(portText.substr(bracket + 1, portText.size() - bracket - 2));
        if (!signal.element)
            return malformed;
        portText = portText.substr(0, bracket);
    }
    const std::optional<int> port = wholeInt(portText);
    // A letter followed by letters, digits or underscores is let through as an output name,
    // although it is no number, so that a later stage can refuse it with a better message than "no
    // signal".
    const bool isName = !portText.empty() && std::isalpha(static_cast<unsigned char>(portText[0])) &&
                        std::ranges::all_of(portText, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    if (!port && !isName)
        return malformed;
    signal.block = text.substr(0, colon);
    // Port -1 marks an output given by name; `outputName` is then filled, and it is empty for a
    // numbered one.
    signal.port = port.value_or(-1);
    signal.outputName = port ? "" : std::string(portText);
    signal.line = lineOf(node);
    return {};
}

// A list of lists is read as rows, a flat list as a single row: [1, 2, 3] is 1 by 3. An empty list
// does not count as homogeneous, so it takes the second branch, and `rows` has an element for
// front() in either case. Rows of unequal length, or an element that is no number, give nothing.
std::optional<ParamValue> matrixOf(const toml::array& array) {
    std::vector<const toml::array*> rows;
    if (array.is_homogeneous(toml::node_type::array))
        for (const toml::node& row : array)
            rows.push_back(row.as_array());
    else
        rows.push_back(&array);

    const size_t columns = rows.front()->size();
    // Without columns the row count is set to 0 too, so that [] and [[], []] both become 0 by 0.
    ParamValue matrix = {ParamValue::Kind::Matrix, columns > 0 ? rows.size() : 0};
    matrix.numbers.resize(rows.size() * columns);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r]->size() != columns)
            return std::nullopt;
        for (size_t c = 0; c < columns; ++c) {
            const std::optional<double> element = numberOf((*rows[r])[c]);
            if (!element)
                return std::nullopt;
            // Stored column by column: [[1, 2], [3, 4]] becomes 1, 3, 2, 4.
            matrix.numbers[r + c * rows.size()] = *element;
        }
    }
    return matrix;
}

// The kind follows from the TOML type alone, without knowledge of the block: true is a check box,
// 1 a number. Dates and tables give nothing, which readParams reports.
std::optional<ParamValue> paramValueOf(const toml::node& node) {
    if (const std::optional<double> number = numberOf(node))
        return ParamValue{ParamValue::Kind::Number, 1, {*number}};
    if (const auto* checked = node.as_boolean())
        return ParamValue{ParamValue::Kind::CheckBox, 1, {checked->get() ? 1.0 : 0.0}};
    if (const auto* text = node.as_string())
        return ParamValue{.kind = ParamValue::Kind::Text, .text = text->get()};
    if (const auto* array = node.as_array())
        return matrixOf(*array);
    return std::nullopt;
}

Failure readParams(const toml::node& node, BlockEntry& block) {
    if (!node.is_table())
        return errorAt(node, "\"params\" must be a table");
    block.paramsLine = lineOf(node);
    for (const Entry entry : inFileOrder(*node.as_table())) {
        std::optional<ParamValue> value = paramValueOf(*entry.value);
        if (!value)
            return errorAt(*entry.value, "parameter " + quote(entry.key->str()) +
                                             " must be a number, a text, true, false or rows of equal length");
        // Appended in file order, which checkParamKeys relies on when it compares each key with
        // the name at the same place.
        block.params.push_back({std::string(entry.key->str()), std::move(*value), lineOf(*entry.key)});
    }
    return {};
}

Failure readInputs(const toml::node& node, BlockEntry& block) {
    if (!node.is_array())
        return errorAt(node, "\"inputs\" must be a list");
    block.inputsLine = lineOf(node);
    for (const toml::node& item : *node.as_array()) {
        // The entry is added before its item is checked, so after a failure the model holds a
        // half-filled input and must not be used.
        InputEntry& input = block.inputs.emplace_back();
        if (item.is_string()) {
            if (Failure failure = readSignalName(item, input.source.emplace()))
                return failure;
            if (input.source->element)
                return errorAt(item, quote(item.as_string()->get()) + ": only the log takes an element of an array");
        } else if (const std::optional<double> number = numberOf(item)) {
            input.constant = *number;
        } else if (const auto* flag = item.as_boolean()) {
            // true becomes the constant 1, false 0.
            input.constant = flag->get();
        } else {
            return errorAt(item, "an input must be \"block:output\" or a number");
        }
    }
    return {};
}

// Turns the sample time into a whole number of steps. Division is inexact, so a relative error of
// 1e-9 is allowed: 0.3 / 0.1 gives 2.9999999999999996, which rounds to 3 and passes, while 0.25 /
// 0.1 gives 2.5 and is refused. The block's name must have been read before, as the message quotes
// it.
Failure readSampleTime(const toml::node& node, double step, BlockEntry& block) {
    block.sampleTime = numberOf(node).value_or(0);
    const double steps = std::round(block.sampleTime / step);
    // Written as a negated condition so that NaN, for which every comparison is false, is refused
    // as well. A value that is no number was read as 0 and fails the first part.
    if (!(steps >= 1 && steps < kMostSteps && std::abs(block.sampleTime / step - steps) <= 1e-9 * steps))
        return errorAt(node, "\"sample_time\" of block " + quote(block.name) + " must be a multiple of \"step\"");
    block.period = static_cast<int64_t>(steps);
    return {};
}

// Sets `line` on failure too. A missing key is reported at the table that lacks it, a bad value at
// the value itself. An empty text counts as missing, so `text` must come in empty.
Failure readRequiredText(const toml::table& table, std::string_view key, std::string& text, int& line) {
    const toml::node* node = table.get(key);
    line = lineOf(node ? *node : table);
    if (node && node->is_string())
        text = node->as_string()->get();
    if (text.empty())
        return ModelError{line, "a block needs a text as its " + quote(key)};
    return {};
}

Failure readBlock(const toml::node& node, double step, BlockEntry& block) {
    const toml::table* table = node.as_table();
    if (!table)
        return errorAt(node, "write each \"block\" as [[block]]");
    // Defaults for a block that leaves these keys out, so that later messages about its parameters
    // or inputs still point at the block.
    block.line = block.paramsLine = block.inputsLine = lineOf(node);
    // Without "sample_time" a block runs at every step, which matches the default period of 1.
    block.sampleTime = step;

    // From here on each part is read only if the ones before it succeeded, so the first failure is
    // the one returned. Name and type come first because later messages quote the name.
    Failure failure = refuseUnknownKeys(*table, {"name", "type", "params", "inputs", "sample_time"});
    if (!failure)
        failure = readRequiredText(*table, "name", block.name, block.nameLine);
    if (!failure)
        failure = readRequiredText(*table, "type", block.type, block.typeLine);
    if (!failure && table->contains("params"))
        failure = readParams(*table->get("params"), block);
    if (!failure && table->contains("inputs"))
        failure = readInputs(*table->get("inputs"), block);
    if (!failure && table->contains("sample_time"))
        failure = readSampleTime(*table->get("sample_time"), step, block);
    return failure;
}

// Needs `model.step` from readTimes, since sample times are measured in it. A single [block] is a
// table, not an array, and is refused with a hint at the right form.
Failure readBlocks(const toml::node& node, Model& model) {
    if (!node.is_array())
        return errorAt(node, "write each \"block\" as [[block]]");
    for (const toml::node& block : *node.as_array())
        if (Failure failure = readBlock(block, model.step, model.blocks.emplace_back()))
            return failure;
    return {};
}

Failure readLog(const toml::node& node, std::vector<LogEntry>& log) {
    if (!node.is_table())
        return errorAt(node, "\"log\" must be a table");
    for (const Entry entry : inFileOrder(*node.as_table())) {
        // The columns of the log follow the order of writing in the file, with the key as title.
        LogEntry& column = log.emplace_back();
        column.title = entry.key->str();
        if (!entry.value->is_string())
            return errorAt(*entry.value, "column " + quote(column.title) + " must be \"block:output\"");
        if (Failure failure = readSignalName(*entry.value, column.signal))
            return failure;
    }
    return {};
}

Failure readTimes(const toml::table& file, Model& model) {
    const toml::node* step = file.get("step");
    // A missing step, or one that is no number, reads as 0 and falls under the same refusal as a
    // step that is not positive.
    model.step = step ? numberOf(*step).value_or(0) : 0;
    if (!(model.step > 0 && std::isfinite(model.step)))
        return errorAt(step ? *step : file, "\"step\" must be a positive number of seconds");

    const toml::node* stop = file.get("stop");
    // A missing stop reads as -1, which makes the count negative and so refused. NaN and infinity
    // fail the test below as well.
    const double steps = (stop ? numberOf(*stop).value_or(-1) : -1) / model.step;
    if (!(steps >= 0 && steps < kMostSteps))
        return errorAt(stop ? *stop : file, "\"stop\" must be a finite number of seconds, 0 or more");
    // A stop between two steps goes to the nearest one: with a step of 0.3, a stop of 1 is 3.33
    // steps, so the last step is 3, at 0.9 seconds.
    model.lastStep = static_cast<int64_t>(std::round(steps));
    return {};
}

}  // namespace

// Checks the file's form, not whether its blocks exist. Parts are read in a fixed order, times
// before blocks, and the first failure ends the reading; `model` is then partly filled.
Failure readModel(std::string_view text, const std::string& fileName, Model& model) {
    const toml::parse_result parsed = toml::parse(text);
    if (!parsed)
        return ModelError{lineOf(parsed.error()), "bad TOML: " + std::string(parsed.error().description())};
    const toml::table& file = parsed.table();

    // Path errors are taken here instead of being thrown and do not stop the reading, as the
    // content is already at hand.
    std::error_code ignored;
    const std::filesystem::path path = std::filesystem::absolute(fileName, ignored);
    // Only the folder is resolved, not the file itself. A model that is a symbolic link thus keeps
    // the name it was opened by, which also gives `name`: "demo.toml" becomes "demo".
    model.fileName = (std::filesystem::weakly_canonical(path.parent_path(), ignored) / path.filename()).string();
    model.name = path.stem().string();

    Failure failure = refuseUnknownKeys(file, {"step", "stop", "block", "log"});
    if (!failure)
        failure = readTimes(file, model);
    if (!failure && file.contains("block"))
        failure = readBlocks(*file.get("block"), model);
    // Without "log" the optional stays empty, so a model that has no log differs from one whose
    // log table lists no columns.
    if (!failure && file.contains("log"))
        failure = readLog(*file.get("log"), model.log.emplace());
    return failure;
}

std::string describe(const ModelError& error, const std::string& fileName) {
    std::string text = fileName + ':' + std::to_string(error.line) + ": " + error.cause;
    // A cause can quote keys and texts from the file, in which TOML escapes may have put line
    // breaks. Blanks in their place keep the message on one line.
    std::ranges::replace_if(
        text, [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    return text;
}

}  // namespace qor::host
