#include <cstring>

#include "platform/websocket/websocket.h"

bool ParseWebSocketURL(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error) {
    *out = WebSocketURL{};
    const std::string text = url ? url : "";
    auto fail = [&] {
        if (error) *error = "Invalid WebSocket URL '" + text + "'";
        *out = WebSocketURL{};
        return false;
    };
    size_t at = 0;
    out->secure = defaultSecure ? 1 : 0;
    const size_t scheme = text.find("://");
    if (text.size() >= 3 && scheme != std::string::npos) {
        const std::string name = text.substr(0, scheme);
        if (name == "ws") out->secure = 0;
        else if (name == "wss") out->secure = 1;
        else return fail();
        at = scheme + 3;
        while (at < text.size() && text[at] == '/') ++at;
        if (at >= text.size()) return fail();
    }
    if (text[at] == '[' && text.find(']', at) != std::string::npos) {
        const size_t close = text.find(']', at);
        out->host = text.substr(at + 1, close - at - 1);
        out->bracketedIPv6 = true;
        at = close + 1;
    } else {
        const size_t stop = text.find_first_of(":/", at);
        const size_t end = stop == std::string::npos ? text.size() : stop;
        out->host = text.substr(at, end - at);
        at = end;
    }
    if (out->host.empty()) return fail();
    if (at < text.size() && text[at] == ':') {
        ++at;
        uint32_t port = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            port = port * 10 + uint32_t(text[at] - '0');
            if (port > 65535) return fail();
            ++at;
            ++digits;
        }
        if (digits == 0) return fail();
        out->port = uint16_t(port);
    } else {
        out->port = out->secure ? 443 : 80;
    }
    if (at >= text.size()) out->path.assign(1, '/');
    else if (text[at] == '/') out->path = text.substr(at);
    else return fail();
    return true;
}
