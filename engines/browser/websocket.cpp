#include "engines/browser/websocket.h"

#include "engines/common/utf.h"

namespace browser {

bool WebSocket::Open(int port, const std::string& path) {
    session_.reset(
        WinHttpOpen(L"Quillora", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) return false;
    connection_.reset(WinHttpConnect(session_.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0));
    if (!connection_) return false;
    const std::wstring object = engines::Utf8ToUtf16(path);
    InternetHandle request(WinHttpOpenRequest(connection_.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) return false;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
        !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return false;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != HTTP_STATUS_SWITCH_PROTOCOLS)
        return false;
    socket_.reset(WinHttpWebSocketCompleteUpgrade(request.get(), 0));
    return static_cast<bool>(socket_);
}

bool WebSocket::Send(const std::string& text) {
    std::lock_guard<std::mutex> lock(sending_);
    if (!socket_) return false;
    return WinHttpWebSocketSend(socket_.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                const_cast<char*>(text.data()), static_cast<DWORD>(text.size())) == NO_ERROR;
}

bool WebSocket::Receive(std::string& message) {
    message.clear();
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
        const std::size_t used = message.size();
        if (used + kChunk > kMaxMessageBytes) return false;
        message.resize(used + kChunk);
        DWORD received = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        if (WinHttpWebSocketReceive(socket_.get(), message.data() + used, static_cast<DWORD>(kChunk), &received,
                                    &type) != NO_ERROR)
            return false;
        message.resize(used + received);
        switch (type) {
            case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
            case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE: return true;
            case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE:
            case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: continue;
            default: return false;  // closed
        }
    }
}

}  // namespace browser
