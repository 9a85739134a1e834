#pragma once

#include <string>

// The application's home directory, without a trailing "/". Empty until the host sets it.
std::string NSHomeDirectory();

// The host's home, once at start-up.
void setHomeDirectory(std::string path);
