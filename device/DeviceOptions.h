#pragma once

#include <functional>
#include <string>

// The device's command-line options ("--screen 640x1136"). Each takes one value and is one
// registration, made before the device starts.
class DeviceOptions {
public:
    // False, with a one-line reason, when the value will not do.
    using Handler = std::function<bool(const std::string& value, std::string* error)>;

    // `valueName` and `help` make its --help line.
    static void add(const std::string& name, const std::string& valueName, const std::string& help, Handler handler);
    // Reads every option; false with a one-line reason at the first that will not do.
    // `*helpAsked` when --help (or -h) is among them: nothing else is read then.
    static bool parse(int argc, char** argv, bool* helpAsked, std::string* error);
    // One line per option.
    static std::string usage();
};
