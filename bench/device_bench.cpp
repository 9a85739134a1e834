// "getRemoteFileSize" from a script, through the class-method bridge to the device's HEAD
// request, beside a plain libcurl HEAD request of the same URL, in the same run. Each
// opens a new connection, as each size query does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "bridge/platform/PlatformBridgeMethods.h"
#include "engine/lua/LuaEngine.h"
#include "tests/support/LocalHttpServer.h"

using namespace cocos2d;

namespace {

// Started on first use and kept for the whole run. Every GET of /file.zip gets a 100000-byte body,
// the size both benchmarks check.
testsupport::LocalHttpServer& server() {
    static testsupport::LocalHttpServer s([](httplib::Server& routes) {
        routes.Get("/file.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'z'), "application/zip");
        });
    });
    return s;
}

void BM_GetRemoteFileSizeThroughBridge(benchmark::State& state) {
    static lua_State* L = [] {
        lua_State* l = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        // Done once, inside the static's initialiser, before any script calls the bridge.
        registerPlatformBridgeMethods();
        return l;
    }();
    std::string code = "local ok, size = LuaObjcBridge.callStaticMethod('MyPlatformBase', 'getRemoteFileSize', {url = '" +
                       server().url("/file.zip") + "'}) return size";
    // Loaded once at slot 1. Each iteration runs a copy, which leaves the chunk in place for the
    // next one.
    luaL_loadstring(L, code.c_str());
    for (auto _ : state) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_tointeger(L, -1) != 100000) state.SkipWithError("wrong size");
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

void BM_PlainCurlHead(benchmark::State& state) {
    std::string url = server().url("/file.zip");
    for (auto _ : state) {
        // The deleter cleans up the handle at the end of each iteration, so no connection carries
        // over to the next.
        std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
        // If the length stays unknown, the comparison with 100000 fails.
        curl_off_t length = -1;
        if (curl_easy_perform(curl.get()) != CURLE_OK ||
            curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length != 100000)
            state.SkipWithError("wrong size");
    }
}

}  // namespace

// Real time includes the wait for the server, which the benchmark thread's CPU time would leave
// out.
BENCHMARK(BM_GetRemoteFileSizeThroughBridge)->UseRealTime();
BENCHMARK(BM_PlainCurlHead)->UseRealTime();
