/*
 * Keeps one process-wide list of command-line options, each a name taking one value with a
 * handler, and reads argv against it. add replaces an option of the same name in place, so usage
 * keeps its first position. parse looks for help first, then takes arguments in name–value pairs.
 */
#include "device/DeviceOptions.h"

#include <vector>

#include "libs/console/ConsoleLine.h"

namespace {

struct Option {
    std::string name;
    std::string valueName;
    std::string help;
    DeviceOptions::Handler handler;
};

std::vector<Option>& options() {
    static std::vector<Option> s_options;
    return s_options;
}

}  // namespace

void DeviceOptions::add(const std::string& name, const std::string& valueName, const std::string& help,
                        Handler handler) {
    for (auto& option : options()) {
        if (option.name == name) {
            option = Option{name, valueName, help, std::move(handler)};
            return;
        }
    }
    options().push_back(Option{name, valueName, help, std::move(handler)});
}

bool DeviceOptions::parse(int argc, char** argv, bool* helpAsked, std::string* error) {
    *helpAsked = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help is found wherever it stands, before any handler runs or any error is reported.
        if (arg == "--help" || arg == "-h") {
            *helpAsked = true;
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const Option* found = nullptr;
        for (const auto& option : options())
            if (option.name == arg) found = &option;
        if (!found) {
            *error = "unknown option '" + console::escaped(arg) + "' (see --help)";
            return false;
        }
        if (i + 1 >= argc) {
            *error = arg + " needs a value";
            return false;
        }
        // Incrementing i consumes the value, so a value starting with "--" still belongs to this
        // option.
        if (!found->handler(argv[++i], error)) return false;
    }
    return true;
}

std::string DeviceOptions::usage() {
    std::string text;
    for (const auto& option : options()) {
        std::string head = "  " + option.name + " " + option.valueName;
        // Short heads are padded to 24 columns so help texts line up; longer ones get two blanks.
        if (head.size() < 24) head.resize(24, ' ');
        else head += "  ";
        text += head + option.help + "\n";
    }
    return text;
}
