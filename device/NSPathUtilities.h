#pragma once

#include <string>

// The application's home: its Documents/ and Library/ live there.
std::string NSHomeDirectory();
void NSSetHomeDirectory(const std::string& home);
