/*
 * Creates and tears down a view and routes its page's lifecycle to its parts. Create makes the
 * thread's channel, applies painting's scale and size, and registers the page's link with the
 * browser, while the destructor undoes those steps. OnAttached resets the parts, then pushes each
 * one's state to a newly attached page, ending with navigation and the tools. SetProxy turns the
 * host's proxy record into a server address, credentials and request holding.
 */
#include "engines/browser/view.h"

#include <cstring>
#include <utility>

namespace browser {
namespace {

// The proxy record's types: none, HTTP, SOCKS4, SOCKS4A, SOCKS5, SOCKS5 resolving names itself.
// The browser's SOCKS4 resolves names locally and its SOCKS5 always leaves them to the proxy.
const char* ProxyScheme(std::int32_t type) {
    // Types 2 and 3 both map to socks4, and 4 and 5 to socks5; type 0 or any unknown type gives
    // null, meaning no proxy.
    switch (type) {
        case 1: return "http";
        case 2:
        case 3: return "socks4";
        case 4:
        case 5: return "socks5";
        default: return nullptr;
    }
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen bounds the copy at the field's size, so a field filled to the end without a NUL
    // still reads correctly.
    return std::string(field, strnlen(field, N));
}

}  // namespace

View::View(wkeWebView handle, Browser& browser, std::shared_ptr<Channel> channel)
    : page_(handle, browser, *this, std::move(channel), *this) {}

std::unique_ptr<View> View::Create(wkeWebView handle, Browser& browser) {
    auto channel = Channel::Create();
    if (!channel) return nullptr;
    std::unique_ptr<View> view(new View(handle, browser, std::move(channel)));
    view->painting_.ApplyScale();
    view->painting_.Resize(0, 0);
    browser.Register(view->page_.link());
    return view;
}

View::~View() {
    // The tools and the page close before the link is unregistered, and the channel closes last.
    tools_.CloseDevtools();
    attachment_.ClosePage();
    page_.browser().Unregister(page_.link().get());
    attachment_.DisposeContext();
    page_.channel()->Close();
}

void View::OnAttached() {
    // Parts are reset before the session is set up, so nothing held for the lost page carries
    // over.
    script_.Reset();
    navigation_.Reset();
    openedWindows_.Reset();
    network_.Reset();
    page_.SetUpSession(*page_.session(), true);
    painting_.ApplySize();
    painting_.ApplyBackground();
    editing_.ApplyFocus();
    attachment_.RemakeIfProxyChanged();
    // Navigation follows size, background, focus and the proxy, so the page loads with all of them
    // applied.
    navigation_.NavigateOnceReady();
    if (awake) painting_.Wake();
    tools_.OpenDevtools();
}

void View::OnPageLost() {
    tools_.CloseDevtools();
    navigation_.OnLost();
    painting_.OnLost();
}

void View::SetProxy(const wkeProxy* proxy) {
    std::string server;
    if (proxy && ProxyScheme(proxy->type) && proxy->hostname[0])
        server = std::string(ProxyScheme(proxy->type)) + "://" + FieldText(proxy->hostname) + ":" +
                 std::to_string(proxy->port);
    const bool named = !server.empty();
    // Credentials are kept only when a server was named; otherwise they are cleared.
    network_.SetProxyCredentials(named ? FieldText(proxy->username) : "", named ? FieldText(proxy->password) : "");
    // Requests are held only while credentials are set.
    heldRequests_.HoldEveryRequest(network_.HasProxyCredentials());
    attachment_.SetProxy(std::move(server));
}

void View::ShowWindow(const std::string& session, const std::string& target, std::string url) {
    // The current page is let go before the opened window is followed and adopted.
    attachment_.LetPageGo();
    navigation_.FollowWindow(std::move(url));
    attachment_.Adopt(session, target);
}

void View::OnSubscribed(int event) {
    // Only a change to the Navigation subscription turns interception on.
    if (event == static_cast<int>(PageEvent::Navigation)) heldRequests_.ApplyInterception();
}

}  // namespace browser
