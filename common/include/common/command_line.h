// The command-line grammar the programs share: a table of options, each "--name VALUE",
// "--name=VALUE" or a bare switch, plus --help and -h; a wrong option or value is told in one line
// that starts with the program's name.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A value an option accepts and the number (pop-up item or choice) it stands for.
struct NamedValue {
    std::string_view text;
    int value;
};

std::optional<int> lookUp(std::span<const NamedValue> values, std::string_view text);

// The accepted values as "a|b|c", for --help and for error lines.
std::string listOf(std::span<const NamedValue> values);

// A decimal number filling the whole text.
std::optional<int> wholeNumber(std::string_view text);

// One option: its name, what it takes (empty for a switch), what --help says, and its effect, which
// answers false when the value is not one the option accepts.
template <typename Options>
struct CommandOption {
    std::string_view name;
    std::string value_text;
    std::string_view help;
    std::function<bool(std::string_view, Options&)> apply;
};

// The option a single argument names, and the value given after '=' when there is one.
struct NamedArgument {
    std::string_view name;
    std::optional<std::string_view> value;
};
NamedArgument splitArgument(std::string_view argument);

// Applies the arguments after the program's name to `options` (whose `help` is set by --help or
// -h). Answers an empty text when all was understood, otherwise the one line saying what was wrong.
template <typename Options>
std::string parseCommandLine(std::string_view program, const std::vector<std::string>& arguments,
                             std::span<const CommandOption<Options>> table, Options& options) {
    const std::string prefix = std::string(program) + ": ";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        auto [name, value] = splitArgument(argument);
        const CommandOption<Options>* option = nullptr;
        for (const CommandOption<Options>& candidate : table)
            if (candidate.name == name) option = &candidate;
        if (option == nullptr) return prefix + "unknown option " + std::string(argument) + " (see --help)";
        if (option->value_text.empty()) {
            if (value) return prefix + std::string(name) + " takes no value";
            option->apply({}, options);
            continue;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) return prefix + std::string(name) + " needs a value: " + option->value_text;
            value = arguments[++i];
        }
        if (!option->apply(*value, options))
            return prefix + std::string(name) + " takes " + option->value_text + ", not \"" + std::string(*value) + "\"";
    }
    return {};
}

}  // namespace common
