#pragma once

// Shared fixture of the update tests: a temporary storage path, the records store in the
// same directory, clean search paths, and a delegate that records what it is told.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/UserDefault.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerDelegateProtocol.h"

using cocos2d::extension::AssetsManager;
using cocos2d::extension::AssetsManagerDelegateProtocol;

class UpdateFixture : public ::testing::Test {
public:
    // Events as text: "error 3", "progress 28", "success".
    class Recorder : public AssetsManagerDelegateProtocol {
    public:
        void onError(AssetsManager::ErrorCode errorCode) override {
            events.push_back("error " + std::to_string(static_cast<int>(errorCode)));
        }
        void onProgress(int percent) override { events.push_back("progress " + std::to_string(percent)); }
        void onSuccess() override { events.push_back("success"); }

        bool finished() const {
            return !events.empty() && (events.back() == "success" || events.back().rfind("error", 0) == 0);
        }
        std::vector<std::string> finalEvents() const {
            std::vector<std::string> out;
            for (const auto& event : events)
                if (event.rfind("progress", 0) != 0) out.push_back(event);
            return out;
        }
        std::vector<std::string> events;
    };

protected:
    void SetUp() override {
        char pattern[] = "/tmp/update-test-XXXXXX";
        root = ::mkdtemp(pattern);
        storage = root + "/storage/";
        std::filesystem::create_directory(storage);
        cocos2d::UserDefault::setFilePath(root + "/records.store");
        cocos2d::FileUtils::getInstance()->setSearchPaths({});
    }

    void TearDown() override { std::filesystem::remove_all(root); }

    // Runs frames of the main loop until `done`; false when it has not happened in 30 s.
    static bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            cocos2d::Director::getInstance()->mainLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Until the run's last notification ran and the run gave its reference back.
    static bool finishRun(AssetsManager* manager, const Recorder& recorder, unsigned int references = 1) {
        return pumpUntil([&] { return recorder.finished() && manager->getReferenceCount() == references; });
    }

    static std::string record(const std::string& key) {
        return cocos2d::UserDefault::getInstance()->getStringForKey(key.c_str());
    }
    static void setRecord(const std::string& key, const std::string& value) {
        cocos2d::UserDefault::getInstance()->setStringForKey(key.c_str(), value);
    }

    std::string packagePath() const { return storage + "cocos2dx-update-temp-package.zip"; }

    std::string root;
    std::string storage;
};
