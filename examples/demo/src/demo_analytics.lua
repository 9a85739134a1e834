-- Tolvo demo: reports a few game events to the analytics kit.
--
-- The kit starts only after src/main.lua has run, so the events go out the first time
-- the game comes to the foreground. Each reaches the kit as one line of
-- HOME/Library/Analytics/events.jsonl.
local function analytics(method, ...)
    -- Values travel under the keys "1", "2", ...: the bridge takes string keys only.
    local argument = {}
    for i = 1, select("#", ...) do argument[tostring(i)] = (select(i, ...)) end
    return LuaObjcBridge.callStaticMethod("TalkingDataLog", method, argument)
end

local reported = false

local onActive = applicationOnActive
function applicationOnActive()
    if onActive then onActive() end
    if reported then return end
    reported = true
    analytics("setAccount", "demo-player")
    analytics("setLevel", 3)
    analytics("onMissionBegin", "tutorial")
    analytics("onMissionComplete", "tutorial")
    print("demo: reported an account, its level and the tutorial mission to the analytics kit;")
    print("demo: see Library/Analytics/events.jsonl in the home folder")
end
