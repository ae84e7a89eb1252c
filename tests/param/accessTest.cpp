// The setters, the getters and para.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "tests/param/support.hpp"

namespace qor::test {
namespace {

using Texts = std::vector<std::string>;

// Connects setter and getter blocks to the parameters of other blocks in a model and checks what
// is written, read and reported. A setter turns its input into text for the parameter named by its
// target, and a getter turns such text back into a number or an array. Output 0 carries the value
// and output 1 an error flag. The mode decides whether a block acts by itself or on a trigger
// input. A constant shows a written value one step later, while a getter that runs after the
// setter sees it in the same step.
constexpr int kAlways = 0;
constexpr int kOnTrigger = 1;

// The array members have a third parameter, so the list has to be longer for types that end in
// "arr".
Params dialog(const std::string& type, const std::string& target, int mode) {
    Params params = {{"target", target}, {"mode", mode}};
    if (type.ends_with("arr"))
        params.push_back({"unused", "of any kind"});
    return params;
}

// Takes random 64-bit patterns as doubles, which spreads the values over the whole range of
// exponents and both signs; infinities and NaN are dropped. The seed is fixed, so a shorter list
// is the beginning of a longer one.
Row randomDoubles(size_t count) {
    std::mt19937_64 random(7);
    Row values;
    while (values.size() < count) {
        if (const auto value = std::bit_cast<double>(random()); std::isfinite(value))
            values.push_back(value);
    }
    return values;
}

TEST(Setter, AnyDoubleReachesItsTargetInTheNextStepAndComesBack) {
    const Row values = randomDoubles(500);
    Model model = modelOfSteps(values.size());
    model.add("set", "psreal", {model.sequence(values)}, dialog("psreal", "model.gain:Value", kAlways));
    addConstant(model, "gain", 0);
    model.add("get", "pgreal", {}, dialog("pgreal", "model.gain:Value", kAlways));
    const Log log = model.run();

    EXPECT_EQ(log["set:0"], values);
    // Shifted by one step: the constant shows in step n + 1 what was written in step n.
    EXPECT_EQ(Row(log["gain:0"].begin() + 1, log["gain:0"].end()), Row(values.begin(), values.end() - 1));
    // Not shifted, as the getter is added after the setter and reads the text just written. Step 0
    // is left out, being the one step in which its flag is set.
    EXPECT_EQ(Row(log["get:0"].begin() + 1, log["get:0"].end()), Row(values.begin() + 1, values.end()));
    EXPECT_EQ(log["get:1"][0], 1);
    EXPECT_EQ(countSet(log["get:1"]), 1u);
}

TEST(Setter, AMatrixComesBackExactlyWithItsShape) {
    const Row values = randomDoubles(1000);
    // Dealing the values out over 8 rows in turn makes their order the one by columns, in which
    // arrays are logged. The result has 8 rows and 125 columns.
    Rows matrix(8);
    for (size_t index = 0; index < values.size(); ++index)
        matrix[index % 8].push_back(values[index]);
    Model model = modelOfSteps(2);
    model.add("set", "psarr", {addArray(model, "source", matrix)}, dialog("psarr", ".copy:apar", kAlways));
    logWholeArray(model, addArray(model, "copy", 0), 1000);
    logWholeArray(model, model.add("get", "pgarr", {}, dialog("pgarr", ".copy:apar", kAlways)), 1000);
    const Log log = model.run();

    // A logged array starts with its number of rows and its number of elements, followed by the
    // elements.
    Row expected = {8, 1000};
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(arrayAt(log, "copy:0", 1), expected);
    EXPECT_EQ(arrayAt(log, "get:0", 1), expected);
    EXPECT_EQ(log["get:0"][0], 0);
}

TEST(Setter, WritesItsKindOfTextOrLeavesTheTargetAlone) {
    // The index counts through the text as it is written, row by row, so [0x2] in "[1,2; 3  4]" is
    // the 3, and the separators around it stay. psint cuts towards zero, -2.7 to -2, and of "1:
    // slow" it keeps the colon but not the words. A number outside 32 bits is refused, yet
    // -2147483648.5 fits once it is cut. For psbool 0.5, 256 and 1e300 are off, while -1 and 3 are
    // on.
    const struct {
        const char* type;
        double value;
        std::string index;
        std::string before;
        std::string after;  // as before: the write fails
        const char* message;
    } cases[] = {
        {"psreal", -kInfinity, "", "1", "-Inf", ""},
        {"psreal", 0.5, "[ 0x2]", "[1,2; 3  4]", "[1,2; 0.5  4]", ""},
        {"psreal", 0.5, "[4]", "[1 2;3 4]", "[1 2;3 4]", "PSREAL error: \n"},
        {"psreal", 0.5, "[-1]", "[1 2]", "[1 2]", "assertion failed"},
        {"psreal", 0.5, "[k]", "[1 2]", "[1 2]", "PSREAL error: block"},
        {"psint", -2.7, "", "1", "-2", "set_param('model/box','Text','-2',-1)\n"},
        {"psint", 5, "", "1: slow", "5:", "set_param('model/box','Text','5:',-1)\n"},
        {"psint", 5, "[1]", "[1 2]", "[1 5]", "set_param('model/box','Text[1]','5',1)\n"},
        {"psint", 5, "x", "1", "1", "PSINT error: block"},
        {"psint", -2147483648.5, "", "1", "-2147483648", "set_param"},
        {"psint", 2147483648.0, "", "1", "1", ""},
        {"psint", kNaN, "", "1", "1", ""},
        {"psbool", -1, "", "x", "on", ""},
        {"psbool", 0.5, "", "x", "off", ""},
        {"psbool", 256, "", "x", "off", ""},
        {"psbool", 1e300, "", "x", "off", ""},
        {"psbool", 3, "[0]", "[0 0]", "[1 0]", ""},
        {"psbool", 3, "[2]", "[0 0]", "[0 0]", "PSBOOL error: "},
    };
    for (const auto& [type, value, index, before, after, message] : cases) {
        SCOPED_TRACE(testing::Message() << type << ' ' << value << ' ' << index);
        Model model = modelOfSteps(1);
        model.add("set", type, {value}, dialog(type, "model/box:Text" + index, kAlways));
        addTextBox(model, "box", before);
        const Log log = model.run();

        EXPECT_EQ(boxTexts(log), Texts{after});
        // A write is taken as failed when the text is unchanged, so a case that succeeds must
        // expect a text other than the one before. The value output is then the input, and after a
        // failure it is 0.
        EXPECT_EQ(log["set:0"][0], after == before ? 0 : value);
        EXPECT_EQ(log["set:1"][0], after == before);
        // An empty message demands silence: neither an error nor a set_param line may be printed.
        EXPECT_TRUE(*message ? log.printed(message) : !log.printed("error") && !log.printed("set_param"))
            << log.console;
    }
}

// The target is put back before every step, so that each write shows.
Column stepsThatWrite(const std::string& type, int mode, const Column& values, const Column& set) {
    Model model = modelOfSteps(set.size());
    // psarr gets one constant array, and the values are ignored for it.
    const std::string value = type == "psarr" ? addArray(model, "array", 1) : model.sequence(values);
    model.add("set", type, {value, model.sequence(set)}, dialog(type, ".box:Text", mode));
    addTextBox(model, "box", "untouched");
    for (size_t step = 0; step < set.size(); ++step)
        model.setParam(static_cast<double>(step) * kStep, "box", "Text", "untouched");
    // Turns the box's text in each step into 1 for a write and 0 for none.
    Column writes;
    for (const std::string& text : boxTexts(model.run()))
        writes.push_back(text != "untouched");
    return writes;
}

TEST(Setter, WritesOnAChangeOrOnARisingTrigger) {
    const Column values = {0, 0, 2.5, 2.5, 2, kNaN, 0, 0, 1};
    const Column set = {1, 1, 0, 0.5, 0.5, 256, kNaN, -1, -1};
    // A write is due when the value differs from the last one, and NaN differs too. The set input
    // plays no part in this mode.
    EXPECT_EQ(stepsThatWrite("psreal", 2, values, set), (Column{1, 0, 1, 0, 1, 1, 1, 0, 1}));
    // psint remembers the integer it wrote. After 2.5 was written as 2, the next 2.5 differs again
    // and is written, but the 2 after it is not; NaN cannot be written at all.
    EXPECT_EQ(stepsThatWrite("psint", kAlways, values, set), (Column{1, 0, 1, 1, 0, 0, 1, 0, 1}));
    // psarr writes in every one of the nine steps, although its array stays the same.
    EXPECT_EQ(stepsThatWrite("psarr", kAlways, values, set), Column(9, 1));
    for (const char* type : {"psreal", "psbool", "psarr"})
        EXPECT_EQ(stepsThatWrite(type, kOnTrigger, values, set), (Column{1, 0, 0, 1, 1, 1, 1, 1, 0})) << type;
}

TEST(Setter, ResolvesItsTargetAndNeverCutsAName) {
    const std::string longSystem(200, 's');
    // Sized so that the target text "model." + name + ":Value" has exactly 254 characters.
    const std::string longest(254 - std::string("model.:Value").size(), 'g');
    // The refused long targets are chosen so that cutting off their last character would name
    // something that exists: ":Value2" would become ":Value", and 49 letters would become the 48
    // of the block. A leading dot starts at the system that holds the setter, so ".inner.gain" in
    // "sub/set" means "sub/inner/gain".
    const struct {
        std::string setter;
        std::string target;
        std::string block;
        bool writes;
    } cases[] = {
        {"set", " model.sub.gain:Value\t", "sub/gain", true},
        {"set", "\\model/gain:Value", "gain", true},
        {"sub/set", ".inner.gain:Value", "sub/inner/gain", true},
        {"set", "model." + longest + ":Value", longest, true},
        {"set", "model." + longest + ":Value2", longest, false},
        {longSystem + "/set", '.' + std::string(48, 'g') + ":Value", longSystem + '/' + std::string(48, 'g'), true},
        {longSystem + "/set", '.' + std::string(49, 'g') + ":Value", longSystem + '/' + std::string(48, 'g'), false},
        {"set", "model.gain", "gain", false},
        {"set", ":Value", "gain", false},
        {"set", "", "gain", false},
    };
    for (const auto& [setter, target, block, writes] : cases) {
        Model model = modelOfSteps(2);
        model.add(setter, "psreal", {5}, dialog("psreal", target, kAlways));
        addConstant(model, block, 1);
        const Log log = model.run();
        // The last step is read, as a value written in step 0 shows in the constant one step
        // later.
        EXPECT_EQ(log.output(block, 0).back(), writes ? 5 : 1) << target;
        EXPECT_EQ(log.output(setter, 1), Column(2, !writes)) << target;
        EXPECT_EQ(log.console, "");
    }
}

TEST(Setter, FollowsATargetTextThatChangesInTheRun) {
    Model model = modelOfSteps(5);
    // The trigger is 1 from step 0 on and never rises again, yet the new target of step 2 gets its
    // write and the missing one of step 4 sets the flag.
    model.add("set", "psreal", {5, 1}, dialog("psreal", "none", kOnTrigger));
    addConstant(model, "gain", 1);
    model.setParam(0.002, "set", "target", ".gain:Value");
    model.setParam(0.004, "set", "target", "none");
    const Log log = model.run();
    EXPECT_EQ(log["set:1"], (Column{1, 1, 0, 0, 1}));
    EXPECT_EQ(log["gain:0"], (Column{1, 1, 1, 5, 5}));
}

TEST(Setter, AnEmptyArrayIsWrittenAndANumberIsNoArray) {
    Model model = modelOfSteps(1);
    model.add("empty", "psarr", {addArray(model, "array", Row{})}, dialog("psarr", ".box:Text", kAlways));
    // An ordinary number on the array input must not be taken for an array, however large it is.
    model.add("number", "psarr", {65536}, dialog("psarr", ".box:Text", kAlways));
    model.add("lost", "psarr", {"array:0"}, dialog("psarr", ".nobody:Text", kAlways));
    addTextBox(model, "box", "x");
    const Log log = model.run();
    EXPECT_EQ(boxTexts(log), Texts{"[]"});
    EXPECT_EQ((Row{log["empty:0"][0], log["number:0"][0], log["lost:0"][0]}), (Row{0, 1, 1}));
    // Two of the three blocks fail, but a single error line is printed.
    EXPECT_EQ(log.timesPrinted("PSREAL error: "), 1u);
}

TEST(Getter, ReadsItsKindOfTextOrKeepsItsOutput) {
    // An empty value means that the text is refused. Blanks are accepted before a number but not
    // after it, and "010" is read as octal 8. With an index the element alone has to fit: "[0.5
    // -7]" gives the integer -7 although 0.5 is none. 4294967296 is refused as a switch, where its
    // lowest 32 bits alone would read as 0.
    const struct {
        const char* type;
        std::string index;
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"pgreal", "", " +2.5e1", 25},
        {"pgreal", "", "5 ", {}},
        {"pgreal", "", "[5]", {}},
        {"pgreal", "[2]", "[1 2;3 4]", 3},
        {"pgreal", "[1]", "[1 3*k]", {}},
        {"pgreal", "[-1]", "[4 2]", {}},
        {"pgreal", "[2]", "[4 2]", {}},
        {"pgint", "", "010", 8},
        {"pgint", "", "-0x80000000", -2147483648.0},
        {"pgint", "", "2147483648", {}},
        {"pgint", "", "1.5", {}},
        {"pgint", "[1]", "[1 2.5]", {}},
        {"pgint", "[1]", "[0.5 -7]", -7},
        {"pgbool", "", " OFF", 0},
        {"pgbool", "", "On x", 1},
        {"pgbool", "", "0", 0},
        {"pgbool", "", "2", {}},
        {"pgbool", "", "4294967296", {}},
        {"pgbool", "", "one", {}},
        {"pgbool", "[1]", "[5 0x0]", 0},
        {"pgbool", "[1]", "[1 0.5]", {}},
    };
    for (const auto& [type, index, text, value] : cases) {
        SCOPED_TRACE(testing::Message() << type << ' ' << text << ' ' << index);
        Model model = modelOfSteps(3);
        model.add("get", type, {}, dialog(type, ".box:Text" + index, kAlways));
        // Starts with a text that can be read, so that the output has a value to keep when the
        // tested text arrives in step 2.
        addTextBox(model, "box", index.empty() ? "1" : "[1 1 1]");
        model.setParam(0.002, "box", "Text", text);
        const Log log = model.run();

        // For a refused text the expected output is the one of the step before.
        EXPECT_EQ(log["get:0"][2], value.value_or(log["get:0"][1]));
        EXPECT_EQ(log["get:1"][2], !value);
        // A text that cannot be read sets the flag but prints nothing.
        EXPECT_FALSE(log.printed("error") || log.asserted());
    }
}

TEST(Getter, ReportsEachTriggeredReadOfAMissingBlock) {
    for (const auto& [type, message] :
         {std::pair{"pgreal", "PGREAL"}, {"pgint", "PGINT"}, {"pgbool", "PGBOOL"}, {"pgarr", "PGREAL"}}) {
        Model model = modelOfSteps(6);
        // The trigger fires in steps 1, 4 and 5, since 0.5 is remembered as 0 and rises anew each
        // time. That makes three messages, while the flag stays set between the reads.
        model.add("get", type, {model.sequence({0, 1, 1, 0, 0.5, 0.5})}, dialog(type, ".nobody:Value", kOnTrigger));
        const Log log = model.run();
        EXPECT_EQ(log["get:1"], (Column{0, 1, 1, 1, 1, 1}));
        EXPECT_EQ(log.timesPrinted(message + std::string(" error: unknown block")), 3u) << type;
    }
}

TEST(Getter, AFailedReadLeavesTheWholeArray) {
    const auto ones = [](int count) {
        std::string text = "[";
        while (count-- > 0)
            text += "1 ";
        return text + ']';
    };
    // One text per step from step 1 on. An array may have 1024 elements, so 1025 ones are refused
    // and 1024 are read; a bare number is no array.
    const Texts texts = {"[1 2;3 4]", "[7 8 x]", ones(1025), "5", "[5 6;7]", ones(1024)};
    Model model = modelOfSteps(texts.size() + 2);
    // A level of 0.5 is remembered as 0, so the getter reads in each step from step 1 on.
    const std::string get = model.from(kStep, 0.5);
    logWholeArray(model, model.add("get", "pgarr", {get}, dialog("pgarr", ".box:Text", kOnTrigger)), 1024);
    addTextBox(model, "box", "");
    for (size_t index = 0; index < texts.size(); ++index)
        model.setParam(static_cast<double>(index + 1) * kStep, "box", "Text", texts[index]);
    model.setParam(model.stop, "get", "target", "none");
    const Log log = model.run();

    EXPECT_EQ(log["get:1"], (Column{0, 0, 1, 1, 1, 0, 0, 1}));
    // Index -2 gives 1024 before anything has been read, so it tells the room in the array and not
    // the elements in use.
    EXPECT_EQ(log["get:0[-2]"][0], 1024);
    // Three refused texts later the matrix of step 1 is still whole, in shape as well as in
    // elements.
    EXPECT_EQ(arrayAt(log, "get:0", 4), (Row{2, 4, 1, 3, 2, 4}));
    // Rows of unequal length become a single row with all the elements.
    EXPECT_EQ(arrayAt(log, "get:0", 5), (Row{1, 3, 5, 6, 7}));
    EXPECT_EQ(log["get:0[1023]"][6], 1);
    // With its target gone the getter gives 0 instead of its array.
    EXPECT_EQ(log["get:0"].back(), 0);
}

TEST(Para, StoresAnArrayInItsOwnShapeOrInTheInputs) {
    // Without useInputSize the block keeps its 2 by 2 shape: the three inputs replace the first
    // three elements, and the 4 stays. With it the array takes the input's shape, one row of
    // three.
    for (const auto& [useInputSize, stored] : {std::pair{0, Row{2, 4, 7, 8, 9, 4}}, {1, Row{1, 3, 7, 8, 9}}}) {
        Model model = modelOfSteps(3);
        model.add("sub/own", "para", {addArray(model, "source", Row{7, 8, 9}), model.sequence({1, 0, 1})},
                  {{"useInputSize", useInputSize}, {"apar", Rows{{1, 2}, {3, 4}}}});
        logWholeArray(model, "sub/own:0", 4);
        const Log log = model.run();
        // In step 0 the block still shows its own parameter although the set input is 1.
        EXPECT_EQ(arrayAt(log, "sub/own:0", 0), (Row{2, 4, 1, 3, 2, 4}));
        // While the set input is 0 the input array itself is passed on, so both outputs carry the
        // same number.
        EXPECT_EQ(log["sub/own:0"][1], log["source:0"][1]);
        EXPECT_EQ(arrayAt(log, "sub/own:0", 2), stored);
    }
}

TEST(Para, PublishesWhatFitsAndPassesOnNoOrdinaryNumber) {
    Model model = modelOfSteps(1);
    logWholeArray(model, addArray(model, "long", Row(1001, 3)), 0);
    logWholeArray(model, addArray(model, "empty", Row{}), 0);
    model.add("number", "para", {2.5, 0}, {{"useInputSize", 1}, {"apar", 1}});
    const Log log = model.run();
    // An array of 1001 elements has room for 1000.
    EXPECT_EQ(log["long:0[-2]"][0], 1000);
    EXPECT_EQ(arrayAt(log, "empty:0", 0), (Row{0, 0}));
    // The input 2.5 is no array, so the block gives 0 instead of handing it on.
    EXPECT_EQ(log["number:0"][0], 0);
}

}  // namespace
}  // namespace qor::test
