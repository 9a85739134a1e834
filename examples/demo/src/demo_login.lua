-- Tolvo demo: logs the player in through the store channel's account kit.
--
-- The platform starts only after src/main.lua has run, so a login asked for while this
-- file first runs does nothing. The demo asks again each time the game comes to the
-- foreground while nobody is logged in.
local function platform(method, argument)
    return LuaObjcBridge.callStaticMethod("MyPlatform", method, argument)
end

local sessionId = nil

local function onLogin(info)
    sessionId = info.sessionId
    print("demo: logged in, sessionId " .. sessionId)
    print('demo: type "account logout" to log out from the account centre')
end

local function onLogout()
    sessionId = nil
    print('demo: logged out; type "background" and "foreground" to log in again')
end

platform("initSDK", {login = onLogin, logout = onLogout})
local _, name = platform("getPlatformName", nil)
print("demo: store channel " .. tostring(name))

-- Nothing happens yet: the platform is not started.
platform("doLogin", nil)

local onActive = applicationOnActive
function applicationOnActive()
    if onActive then onActive() end
    if not sessionId then platform("doLogin", nil) end
end

print('demo: type "background" and "foreground" to log in, then "account login NAME" at the login screen')
