// Each module's outputs and inputs, as qorsim describes them, are those that its reference page names, in order.
//
// A page names outputs in a table with an `output` column, by port, or in a sentence that begins "Outputs:" or "The
// outputs are" and numbers them: 0 `Axis`, 1 `Done`, 2..4 `y2`..`y4`; inputs likewise. Such a list belongs to the
// blocks that the nearest heading names; under a heading that names none, to those named before it in that section,
// else to those of the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "os/program.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The ports of one side of a block, and how qorsim and a page write them.
struct Side {
    const char* described;  // qorsim's line: "outputs (n): a, b"
    const char* column;     // of a table, by port
    const char* sentences;  // that start a list
    int blockColumn;        // of a table with a row for each block
    bool isListedForEvery;  // a module whose page lists none is a fault
    bool twinKeepsLeading;  // an MCK_ twin has only the first of these
};

constexpr Side kOutputs = {"outputs", "output", "Outputs:|The outputs are", 2, true, false};
constexpr Side kInputs = {"inputs", "input", "Inputs:|The inputs are", 1, false, true};

// What qorsim says of one side of the type; options lose their brackets. No count where it says nothing.
struct Description {
    int count = -1;
    Names names;
};

std::string qorsim(const TempFolder& folder, const std::string& arguments) {
    const std::string place = os::programFolder();
    const std::string command =
        "'" + place + "/qorsim' " + arguments + " --modules '" + place + "/modules' >'" + folder.file("out") + "'";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << arguments;
    return folder.read("out");
}

Names splitList(const std::string& text) {
    Names names;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        names.push_back(item);
    }
    return names;
}

Description describe(const std::string& text, const Side& side) {
    const std::regex line("\\n" + std::string(side.described) + R"( \((\d+)\)(?:: ([^\n]*))?\n)");
    std::smatch match;
    Description description;
    if (std::regex_search(text, match, line)) {
        description.count = std::stoi(match[1]);
        description.names = match[2].matched ? splitList(match[2]) : Names();
    }
    for (std::string& name : description.names)
        if (name.starts_with('[') && name.ends_with(']'))
            name = name.substr(1, name.size() - 2);
    return description;
}

// One page's word on some ports: the name at each port that it gives.
struct PortList {
    std::map<int, std::string> names = {};
    Names modules;  // whose ports these are
    std::string where;
    std::vector<std::string> faults = {};  // of the list itself
};

std::vector<std::string> backticked(const std::string& text) {
    static const std::regex kQuoted("`([^`]+)`");
    std::vector<std::string> quoted;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kQuoted); it != std::sregex_iterator(); ++it)
        quoted.push_back((*it)[1]);
    return quoted;
}

// "y2" .. "y16" for the ports 2 .. 16: a common stem and numbers that run with the ports.
std::optional<Names> expandRange(const std::string& first, const std::string& last, int from, int to) {
    static const std::regex kNumbered(R"(([A-Za-z_]*)(\d+))");
    std::smatch a;
    std::smatch b;
    if (!std::regex_match(first, a, kNumbered) || !std::regex_match(last, b, kNumbered) || a[1] != b[1] ||
        std::stoi(b[2]) - std::stoi(a[2]) != to - from)
        return std::nullopt;
    Names names;
    for (int n = std::stoi(a[2]); n <= std::stoi(b[2]); ++n)
        names.push_back(a[1].str() + std::to_string(n));
    return names;
}

// Ports as a page writes them: "3", "0, 1, 2", "2..16", "0 .. 7", "3 to 8". Empty for anything else.
std::vector<int> portsOf(const std::string& cell, bool& isRange) {
    static const std::regex kRange(R"(\s*(\d+)\s*(?:\.\.|to)\s*(\d+)\s*)");
    static const std::regex kSeries(R"(\s*\d+(\s*,\s*\d+)*\s*)");
    std::smatch match;
    std::vector<int> ports;
    isRange = std::regex_match(cell, match, kRange);
    if (isRange) {
        for (int port = std::stoi(match[1]); port <= std::stoi(match[2]); ++port)
            ports.push_back(port);
    } else if (std::regex_match(cell, kSeries)) {
        for (const std::string& item : splitList(cell))
            ports.push_back(std::stoi(item));
    }
    return ports;
}

void addNames(PortList& list, const std::vector<int>& ports, bool isRange, const std::string& cell) {
    const std::vector<std::string> quoted = backticked(cell);
    static const std::regex kRangeOfNames(R"(\s*`([^`]+)`\s*\.\.\s*`([^`]+)`.*)");
    std::smatch match;
    Names names;
    if (isRange && std::regex_match(cell, match, kRangeOfNames)) {
        if (auto expanded = expandRange(match[1], match[2], ports.front(), ports.back()))
            names = *expanded;
    } else if (cell.find_first_not_of(' ') < cell.size() && cell[cell.find_first_not_of(' ')] == '`') {
        names.assign(quoted.begin(), quoted.begin() + static_cast<long>(std::min(quoted.size(), ports.size())));
    }
    if (names.size() != ports.size()) {
        list.faults.push_back("no name for port " + std::to_string(ports.front()) + " in \"" + cell + '"');
        return;
    }
    for (size_t i = 0; i < ports.size(); ++i)
        if (!list.names.emplace(ports[i], names[i]).second)
            list.faults.push_back("port " + std::to_string(ports[i]) + " twice");
}

// "0 `Axis`, 1 `Done` and 2..4 `y2`..`y4`", up to the end of the sentence.
void addNumbered(PortList& list, const std::string& text) {
    static const std::regex kItem(R"((\d+)(?:\s*(?:\.\.|to)\s*(\d+))?\s+(`[^`]+`(?:\s*\.\.\s*`[^`]+`)?))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kItem); it != std::sregex_iterator(); ++it) {
        const std::smatch& item = *it;
        std::vector<int> ports;
        for (int port = std::stoi(item[1]); port <= (item[2].matched ? std::stoi(item[2]) : std::stoi(item[1])); ++port)
            ports.push_back(port);
        addNames(list, ports, item[2].matched, item[3]);
    }
}

// The sentence that follows `start`, which ends at a full stop outside backticks.
std::string sentenceFrom(const std::string& text, size_t start) {
    bool quoted = false;
    for (size_t i = start; i < text.size(); ++i) {
        quoted = text[i] == '`' ? !quoted : quoted;
        if (!quoted && text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' ') && !(i > 0 && text[i - 1] == '.'))
            return text.substr(start, i - start);
    }
    return text.substr(start);
}

std::vector<std::string> cellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::istringstream parts(row.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;
}

void addNew(Names& to, const Names& from) {
    for (const std::string& name : from)
        if (std::ranges::find(to, name) == to.end())
            to.push_back(name);
}

struct Page {
    std::string name;
    std::vector<PortList> lists = {};
};

struct Reader {
    const std::set<std::string>& modules;
    const Side& side;
    Page page;
    Names pageModules = {};            // named anywhere on the page
    Names headingModules = {};         // named in any heading of the page
    std::vector<Names> headings = {};  // the modules that each open heading names, outermost first
    Names sectionModules = {};         // named since the last heading
    int lineNumber = 0;

    Names namedIn(const std::string& text, bool quotedOnly) const {
        Names named;
        static const std::regex kWord("[A-Za-z0-9_]+");
        const auto words = quotedOnly ? backticked(text) : Names{};
        auto consider = [&](const std::string& word) {
            if (modules.contains(word) && std::ranges::find(named, word) == named.end())
                named.push_back(word);
        };
        if (quotedOnly)
            std::ranges::for_each(words, consider);
        else
            for (auto it = std::sregex_iterator(text.begin(), text.end(), kWord); it != std::sregex_iterator(); ++it)
                consider(it->str());
        return named;
    }

    void heading(const std::string& line) {
        const size_t level = line.find_first_not_of('#');
        headings.resize(std::min(headings.size(), level - 1));
        headings.resize(level);
        headings.back() = namedIn(line, false);
        addNew(headingModules, headings.back());
        sectionModules.clear();
    }

    // Whose a list is, where the list does not say.
    Names owners() const {
        for (auto heading = headings.rbegin(); heading != headings.rend(); ++heading)
            if (!heading->empty())
                return *heading;
        return sectionModules;  // the page's own are filled in at the end
    }

    PortList newList() const { return {.modules = owners(), .where = page.name + ':' + std::to_string(lineNumber)}; }

    void table(const std::vector<std::string>& rows) {
        const std::vector<std::string> header = cellsOf(rows.front());
        const auto column = [&](const std::string& title) {
            const auto found = std::ranges::find(header, title);
            return found == header.end() ? -1 : static_cast<int>(found - header.begin());
        };
        const std::string title = side.column;
        if (header.size() == 3 && header[0] == "block" && header[side.blockColumn] == title + 's') {
            for (size_t row = 2; row < rows.size(); ++row) {
                const std::vector<std::string> cells = cellsOf(rows[row]);
                PortList list = newList();
                list.modules = namedIn(cells[0], true);
                addNumbered(list, cells[side.blockColumn]);
                page.lists.push_back(list);
            }
            return;
        }
        // A column of names, by port; "output of `psarr`" holds what differs for that block.
        std::vector<std::pair<int, Names>> columns;
        int portColumn = 0;
        if (header[0] == title && column("name") > 0) {
            columns.push_back({column("name"), {}});
        } else if (header[0] == "port") {
            for (size_t c = 1; c < header.size(); ++c) {
                if (header[c] == title)
                    columns.push_back({static_cast<int>(c), {}});
                else if (header[c].starts_with(title + " of "))
                    columns.push_back({static_cast<int>(c), namedIn(header[c], true)});
            }
        } else if (header[0] == title && header.size() == 2) {
            page.lists.push_back(newList());
            page.lists.back().faults.push_back("a table of " + title + "s without a column of names");
            return;
        }
        Names others = owners();
        for (const auto& [c, own] : columns)
            std::erase_if(others, [&](const std::string& m) { return std::ranges::find(own, m) != own.end(); });
        for (const auto& [c, own] : columns) {
            PortList list = newList();
            if (!own.empty())
                list.modules = own;
            else if (columns.size() > 1)
                list.modules = others;
            for (size_t row = 2; row < rows.size(); ++row) {
                const std::vector<std::string> cells = cellsOf(rows[row]);
                bool isRange = false;
                const std::vector<int> ports = portsOf(cells.at(portColumn), isRange);
                if (ports.empty() || static_cast<size_t>(c) >= cells.size() || cells[c].empty())
                    continue;
                addNames(list, ports, isRange, cells[c]);
            }
            page.lists.push_back(list);
        }
    }

    void paragraph(const std::string& text) {
        const std::regex start("(^|\\. )(" + std::string(side.sentences) + ") ");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it) {
            note(namedIn(text.substr(0, static_cast<size_t>(it->position())), true));
            PortList list = newList();
            addNumbered(list, sentenceFrom(text, static_cast<size_t>(it->position() + it->length())));
            if (!list.names.empty() || !list.faults.empty())  // not "The outputs are 0 while ..."
                page.lists.push_back(list);
        }
        note(namedIn(text, true));
    }

    void note(const Names& named) { addNew(sectionModules, named); }
};

Page readPage(const fs::path& file, const std::set<std::string>& modules, const Side& side) {
    Reader reader{.modules = modules, .side = side, .page = {.name = file.filename().string()}};
    std::istringstream lines(readFile(file.string()));
    std::vector<std::string> rows;
    std::string paragraph;
    const auto flush = [&] {
        if (!rows.empty())
            reader.table(rows);
        if (!paragraph.empty())
            reader.paragraph(paragraph);
        rows.clear();
        paragraph.clear();
    };
    bool inCode = false;
    for (std::string line; std::getline(lines, line);) {
        ++reader.lineNumber;
        if (line.starts_with("```"))
            inCode = !inCode;
        if (inCode)
            continue;
        if (line.starts_with('#')) {
            flush();
            reader.heading(line);
        } else if (line.starts_with('|')) {
            if (!paragraph.empty())
                flush();
            rows.push_back(line);
            reader.note(reader.namedIn(line, true));
        } else if (line.empty() || line.starts_with("    ")) {
            flush();
        } else {
            if (!rows.empty())
                flush();
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
        addNew(reader.pageModules, reader.namedIn(line, true));
    }
    flush();
    const Names& ofPage = reader.headingModules.empty() ? reader.pageModules : reader.headingModules;
    for (PortList& list : reader.page.lists)
        if (list.modules.empty())
            list.modules = ofPage;
    return reader.page;
}

std::string joined(const Names& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The modules and what qorsim describes of each, asked once for all the tests.
struct Library {
    Library() {
        std::string list = qorsim(folder, "--list");
        std::ranges::replace(list, '\n', ',');
        types = splitList(list.substr(0, list.size() - 1));
        modules = {types.begin(), types.end()};
        for (const std::string& type : types)
            descriptions[type] = qorsim(folder, "--describe " + type);
    }

    TempFolder folder;
    Names types;
    std::set<std::string> modules;
    std::map<std::string, std::string> descriptions;
};

const Library& library() {
    static const Library kLibrary;
    return kLibrary;
}

// Every page's lists of one side, by the module that each belongs to. A fault of a list fails the test.
std::map<std::string, std::vector<PortList>> listsOf(const Side& side) {
    std::map<std::string, std::vector<PortList>> lists;
    for (const fs::directory_entry& file : fs::directory_iterator(sourceFile("docs/blocks")))
        for (const PortList& list : readPage(file.path(), library().modules, side).lists) {
            for (const std::string& fault : list.faults)
                ADD_FAILURE() << list.where << ": " << fault;
            for (const std::string& module : list.modules)
                lists[module].push_back(list);
        }
    return lists;
}

// The names from port 0 on; a port that the list skips shows as such.
Names inOrder(const PortList& list) {
    Names names;
    for (const auto& [port, name] : list.names)
        names.push_back(port == static_cast<int>(names.size()) ? name : "(port " + std::to_string(port) + ")");
    return names;
}

// A twin with dialog parameters has the outputs of its block with inputs, and keeps its leading inputs, unless its
// page says otherwise.
void judge(const Side& side) {
    auto lists = listsOf(side);
    for (const std::string& type : library().types) {
        const Description description = describe(library().descriptions.at(type), side);
        ASSERT_GE(description.count, 0) << type;
        if (description.count == 0)
            continue;
        EXPECT_EQ(static_cast<int>(description.names.size()), description.count)
            << type << ": qorsim does not name its " << side.described;
        const bool isTwin = type.starts_with("MCK_");
        const auto& own = lists[type].empty() && isTwin ? lists["MC_" + type.substr(4)] : lists[type];
        if (own.empty() && side.isListedForEvery)
            ADD_FAILURE() << type << ": no page names its " << side.described;
        for (const PortList& list : own) {
            Names onPage = inOrder(list);
            if (isTwin && side.twinKeepsLeading && onPage.size() > description.names.size())
                onPage.resize(description.names.size());
            EXPECT_EQ(joined(onPage), joined(description.names)) << type << " at " << list.where;
        }
    }
}

TEST(Pages, NameTheOutputsThatEachModuleDescribes) {
    ASSERT_EQ(library().types.size(), 120U);
    judge(kOutputs);
}

// Where a page lists them by port. Some pages give them in a table by value instead, one column for each member of a
// family, which is not read here.
TEST(Pages, NameTheInputsThatEachModuleDescribes) {
    judge(kInputs);
}

}  // namespace
}  // namespace qor::test
