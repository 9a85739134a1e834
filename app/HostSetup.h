#pragma once

#include <string>

// What the host adds to the device before it starts: the application delegate class
// "AppController", the preparation that points the engine, the script runtime and the kits
// at the device's bundle and home, and the console commands that the engine and the kits
// answer.
void registerHost();

// The preparation: checks the game folder and points everything at the bundle and home.
// False with a one-line reason when the host can't start.
bool prepareHost(std::string* error);
