#pragma once

#include <functional>
#include <string>

// The host's own preparation, run once the device knows its bundle and home and before
// the delegate launches. False, with a one-line reason, ends the start.
void UIApplicationSetPreparation(std::function<bool(std::string* error)> preparation);

// The process hands the main thread to the device here. It reads the device's options
// (its bundle, home, system version, screen, the console), makes the delegate of the class
// named `delegateClassName`, launches it and runs the main run loop until "quit", a stop
// or the frame limit. Returns 0 then; 2 with one line when the device can not start.
// There is one application class: `principalClassName` must be null.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);
