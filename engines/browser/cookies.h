// Cookies as the host writes and reads them ("name=value; Path=/; ..."), and as the DevTools
// protocol's Network domain takes and gives them.
#pragma once

#include <optional>
#include <string>

#include "engines/browser/json.h"

namespace browser {

// Network.setCookie's parameters for a Set-Cookie style line meant for `url`; nothing when the
// line has no name=value pair first.
std::optional<Json> CookieParameters(const std::string& url, const std::string& line);
// "name=value; name=value" from Network.getCookies' result, as a page's document.cookie reads.
std::string CookieLine(const Json* cookiesResult);

}  // namespace browser
