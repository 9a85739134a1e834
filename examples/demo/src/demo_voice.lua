-- Tolvo demo: a voice chat session through the table "libgotyeapi". It logs in, talks
-- for a moment (until the kit reports that the talk started), sends the recorded message,
-- downloads and plays it, sends a text message and logs out, printing every event.
local voice = libgotyeapi

local function show(event, ...)
    local values = {}
    for i = 1, select("#", ...) do values[i] = tostring((select(i, ...))) end
    print("demo: voice " .. event .. "(" .. table.concat(values, ", ") .. ")")
end

function demoVoiceLogin(code)
    show("onLogin", code)
    if code == 0 then voice.gotye_start_talk() end
end

function demoVoiceLogout(code)
    show("onLogout", code)
    print('demo: voice session over; type "voice inbox someone" to see what "someone" received')
end

function demoVoiceStartTalk(code)
    show("onStartTalk", code)
    if code == 0 then voice.gotye_stop_talk(true) end
end

function demoVoiceStopTalk(code)
    show("onStopTalk", code)
end

function demoVoiceSendMessage(url, text, duration)
    show("onSendMessage", url, text, duration)
    if url ~= "" then
        voice.gotye_download_media(url)
    else
        voice.gotye_logout()
    end
end

function demoVoiceDownloadMedia(url, path)
    show("onDownloadMediaInMessage", url, path)
    voice.gotye_play_message(path)
end

function demoVoicePlayStart()
    show("onPlayStart")
end

function demoVoicePlayStop()
    show("onPlayStop")
    voice.gotye_send_text()
end

voice.gotye_init("tolvo-demo", "com.tolvo.demo")
for event, handler in pairs({
    onLogin = "demoVoiceLogin", onLogout = "demoVoiceLogout",
    onStartTalk = "demoVoiceStartTalk", onStopTalk = "demoVoiceStopTalk",
    onSendMessage = "demoVoiceSendMessage", onDownloadMediaInMessage = "demoVoiceDownloadMedia",
    onPlayStart = "demoVoicePlayStart", onPlayStop = "demoVoicePlayStop",
}) do
    voice.gotye_register_delegate(event, handler)
end
voice.gotye_login("demo")
print("demo: voice chat logging in as demo")
