-- Tolvo demo: shows what the host gives the scripts at start-up.
print("demo: src/main.lua starts")

local socket = require "socket.core"
print("demo: socket.core " .. tostring(socket._VERSION) .. ", time " .. string.format("%.0f", socket.gettime()))

local mime = require "mime.core"
print("demo: mime.core base64 of 'tolvo' is " .. (mime.b64("tolvo")))

print("demo: require 'pack' gives " .. tostring(require "pack"))
local packed = string.pack(">hz", 258, "ok")
print("demo: string.pack('>hz', 258, 'ok') is " .. #packed .. " bytes; unpack gives " .. table.concat({string.unpack(packed, ">hz")}, ", "))

local cjson = require "cjson"
print("demo: cjson.encode gives " .. cjson.encode({game = "tolvo", level = 3}))
local value, err = cjson.decode("{not json")
print("demo: cjson.decode of bad text gives " .. tostring(value) .. " and '" .. tostring(err) .. "'")

local dir = createDownloadDir()
print("demo: download directory " .. dir)

addSearchPath("src/", false)
print("demo: added src/ to the search paths")

function applicationOnDeactive()
    print("demo: the application went to the background")
end

function applicationOnActive()
    print("demo: the application is back in the foreground")
end

print("demo: ready; type background, foreground or quit")

require "demo_update"
require "demo_login"
require "demo_analytics"
require "demo_voice"
require "demo_device"
