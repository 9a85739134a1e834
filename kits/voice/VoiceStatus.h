#pragma once

namespace kits::voice {

// The kit's result codes: returned by its calls and carried by its reports.
enum VoiceStatus : int {
    kOk = 0,
    kNotInitialised = 1,   // initialise() has not succeeded yet
    kNotLoggedIn = 2,      // the call needs a logged-in user
    kBadName = 3,          // a user name is empty, too long or holds blanks or control bytes
    kWrongPassword = 4,    // the name is known with another password
    kAlreadyTalking = 5,   // a talk is already being recorded
    kNotTalking = 6,       // stop talk with no talk being recorded
    kUnknownMedia = 7,     // the service holds no such media URL, or the file is no voice message
    kStoreFailed = 8,      // the kit's folder can't be read or written
    kNotPlaying = 9,       // stop playing while nothing plays
    kBadArgument = 10,     // an empty application key
};

}  // namespace kits::voice
