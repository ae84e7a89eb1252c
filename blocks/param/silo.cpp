// silo: keeps one number in a text file, from one run to the next.
#include <optional>

#include "os/file.hpp"
#include "os/path.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldParams.hpp"
#include "simulink/h/hostCall.hpp"
#include "simulink/h/numberText.hpp"

namespace qor {
namespace {

enum class Param { File, SaveMode, LoadMode, DefaultValue, Count };
enum class In { Value, Save, Load, Count };
enum class Out { Y, Error, OsError, Count };

constexpr ParamDecl kParams[] = {{"file", ParamKind::Text}, {"saveMode"}, {"loadMode"}, {"defaultValue"}};

constexpr std::size_t kLongestFileName = 254;
constexpr std::size_t kLongestPath = 255;
constexpr std::size_t kLongestNumber = 39;
constexpr int kSavedDigits = 6;

struct Work {
    HeldParams<countOf<Param>> params;  // the file is a text
    bool wasSaving = false;
    bool wasLoading = false;
    bool isFirstStep = true;
};

enum class Load { NotAsked, Done, NoNumber, Failed };

// None for a name that is too long.
std::optional<std::string> pathOf(SimStruct* S) {
    const std::string name = paramText(S, Param::File);
    const std::string path = os::isAbsolute(name)
                                 ? os::nativeName(name)
                                 : os::besideFile(blkGetModelFileName(S), os::withoutParentSteps(name));
    if (name.size() > kLongestFileName || path.size() > kLongestPath)
        return std::nullopt;
    return path;
}

void showError(SimStruct* S, os::Result result) {
    setOutput(S, Out::Error, true);
    setOutput(S, Out::OsError, result.error);
}

void clearError(SimStruct* S) {
    setOutput(S, Out::Error, false);
    setOutput(S, Out::OsError, 0);
}

bool repeatsWhileSet(SimStruct* S, Param mode) {
    return workOf<Work>(S).params[mode] != 0;
}

double defaultValueOf(SimStruct* S) {
    return workOf<Work>(S).params[Param::DefaultValue];
}

Load load(SimStruct* S) {
    if (repeatsWhileSet(S, Param::LoadMode))
        clearError(S);
    setOutput(S, Out::Y, defaultValueOf(S));

    const std::optional<std::string> path = pathOf(S);
    const auto [read, text] =
        path ? os::readFile(*path, kLongestNumber) : os::ResultOf<std::string>{os::failure(os::kNameTooLong)};
    if (text.empty()) {
        showError(S, read);
        return Load::Failed;
    }
    std::string_view rest = text;
    const std::optional<double> value = scanReal(rest);
    if (value)
        setOutput(S, Out::Y, *value);
    setOutput(S, Out::Error, !value);
    return value ? Load::Done : Load::NoNumber;
}

void save(SimStruct* S) {
    if (repeatsWhileSet(S, Param::SaveMode))
        clearError(S);
    std::string text;
    appendReal(text, input(S, In::Value), std::chars_format::general, kSavedDigits);

    const std::optional<std::string> path = pathOf(S);
    const os::Result written = path ? os::replaceFile(*path, text) : os::failure(os::kNameTooLong);
    if (written.done())
        setOutput(S, Out::Y, input(S, In::Value));
    else
        showError(S, written);
}

void mdlInitializeConditions(SimStruct* S) {
    takeParams(S, workOf<Work>(S).params);
    setOutput(S, Out::Y, defaultValueOf(S));
    clearError(S);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    const bool saving = inputIsSet(S, In::Save);
    const bool loading = inputIsSet(S, In::Load);
    const bool isLoadDue = work.isFirstStep || (loading && (!work.wasLoading || repeatsWhileSet(S, Param::LoadMode)));
    const bool isSaveDue = saving && (!work.wasSaving || repeatsWhileSet(S, Param::SaveMode));
    work.wasSaving = saving;
    work.wasLoading = loading;
    work.isFirstStep = false;

    const Load loaded = isLoadDue ? load(S) : Load::NotAsked;
    if (loaded == Load::Failed)
        return;
    if (isSaveDue)
        save(S);
    if (!saving && !loading && loaded != Load::NoNumber)
        clearError(S);
}

constexpr InputDecl kInputNames[] = {{"value"}, {"SAVE", kOption}, {"LOAD", kOption}};

constexpr const char* kOutputNames[] = {"y", "E", "osError"};

}  // namespace

extern const BlockType kValueFile = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
