-- Tolvo demo: the device's services through MyPlatform and MyPlatformBase. Each call
-- answers true and the method's result.
local function call(class, method, argument)
    local _, result = LuaObjcBridge.callStaticMethod(class, method, argument)
    return result
end

local networks = { [0] = "no network", "Wi-Fi", "the cellular network" }

local function showDevice()
    local text = call("MyPlatform", "getClipText", nil)
    print("demo: the clipboard holds " .. (text and ("'" .. text .. "'") or "no text"))
    local state = call("MyPlatformBase", "getNetState", nil)
    print("demo: network state " .. tostring(state) .. " (" .. tostring(networks[state]) .. ")")
end

showDevice()

local base = os.getenv("TOLVO_DEMO_UPDATE_URL")
if base then
    local size = call("MyPlatformBase", "getRemoteFileSize", { url = base .. "/package.zip" })
    print("demo: the update package on the server is " .. tostring(size) .. " bytes")
end

-- The device names the escaped address on its console and opens nothing.
call("MyPlatformBase", "openUrl", { url = "https://example.com/tolvo news?lang=中文" })

local onActive = applicationOnActive
function applicationOnActive()
    if onActive then onActive() end
    showDevice()
end

print('demo: type "clipboard TEXT" or "network none|wifi|cellular", then "background" and "foreground" to see them')
