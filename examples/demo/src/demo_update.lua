-- The update demo: checks the local update server for a new package, shows the download
-- as a progress bar and then loads the package's copy of "demo_news". Each run starts from
-- the game as shipped, so each run shows the whole update.
local base = os.getenv("TOLVO_DEMO_UPDATE_URL")
if not base or base == "" then
    print("demo: update check skipped (TOLVO_DEMO_UPDATE_URL is not set; scripts/demo.sh sets it)")
    return
end

print("demo: " .. require("demo_news").text)

-- The download directory goes with what an earlier run unpacked into it before this run
-- downloads into it: never while a download runs.
LuaObjcBridge.callStaticMethod("MyPlatform", "deleteTmpDir", nil)
local storage = createDownloadDir()
local manager = cc.AssetsManager:new(base .. "/package.zip", base .. "/version", storage)
manager:retain()  -- beyond this frame, until the run has ended
manager:setConnectionTimeout(5)
manager:deleteVersion()  -- its files went with the download directory
print("demo: installed version '" .. manager:getVersion() .. "', checking " .. manager:getVersionFileUrl())

local errors = { [0] = "can not create the package file", "network error", "no new version",
                 "can not unpack the package", "HTTP error" }

-- A percent beyond 0..100 means that the server sent no length: no bar then.
local width = 30
local function progressLine(percent)
    if percent < 0 or percent > 100 then
        return string.format("%-" .. (width + 19) .. "s", "downloading...")  -- as wide as a bar
    end
    local filled = math.floor(width * percent / 100)
    return "downloading [" .. string.rep("#", filled) .. string.rep(".", width - filled) .. "] " .. percent .. "%"
end

local lastPercent = -1
local barOpen = false  -- the bar's line waits for its end
local function endBar()
    if barOpen then io.write("\n") end
    barOpen = false
end

local function finish(message)
    endBar()
    print(message)
    -- the storage path is now in front of the search paths: require finds the new copy
    package.loaded["demo_news"] = nil
    print("demo: " .. require("demo_news").text)
    manager:release()
end

manager:setDelegate(function(percent)
    if percent == lastPercent then return end
    lastPercent = percent
    io.write("\rdemo: " .. progressLine(percent))
    barOpen = true
    -- a full bar ends its line at once, so lines of other parts of the game don't join it
    if percent == 100 then endBar() end
    io.flush()
end, 0)

manager:setDelegate(function()
    finish("demo: updated to version '" .. manager:getVersion() .. "'")
end, 1)

manager:setDelegate(function(code)
    if code == 2 then
        finish("demo: no new version, already at '" .. manager:getVersion() .. "'")
    else
        endBar()
        print("demo: update failed: " .. (errors[code] or code))
        print("demo: update log: " .. manager:getAssetsManagerLog())
        manager:release()
    end
end, 2)

manager:update()
