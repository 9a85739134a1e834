#pragma once

#include <string>

class HostConsole;

struct HostOptions {
    std::string root;   // the game folder
    std::string home;   // the application's home
    unsigned long frames = 0;
};

// Checks the game folder, makes the home's folders and points the engine, the script
// runtime and the kits at them. False with a one-line reason when the host can't start.
bool prepareHost(const HostOptions& options, std::string* error);

// Console commands that the kits answer.
void addHostCommands(HostConsole& console);

// Starts the platform services once the entry script has run.
void startPlatformServices();
