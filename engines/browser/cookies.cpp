#include "engines/browser/cookies.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

namespace browser {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<Json> CookieParameters(const std::string& url, const std::string& line) {
    std::size_t start = 0;
    bool first = true;
    Json cookie = {{"url", url}};
    while (start <= line.size()) {
        std::size_t end = line.find(';', start);
        if (end == std::string::npos) end = line.size();
        const std::string part = Trim(line.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = part.find('=');
        const std::string name = Trim(part.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : Trim(part.substr(equals + 1));
        if (first) {
            if (equals == std::string::npos || name.empty()) return std::nullopt;
            cookie["name"] = name;
            cookie["value"] = value;
            first = false;
            continue;
        }
        const std::string attribute = Lower(name);
        if (attribute == "path")
            cookie["path"] = value;
        else if (attribute == "domain")
            cookie["domain"] = value;
        else if (attribute == "secure")
            cookie["secure"] = true;
        else if (attribute == "httponly")
            cookie["httpOnly"] = true;
        else if (attribute == "samesite" && !value.empty())
            cookie["sameSite"] = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))) +
                                 Lower(value.substr(1));
        else if (attribute == "max-age")
            cookie["expires"] = static_cast<double>(std::time(nullptr)) + std::atof(value.c_str());
    }
    return cookie;
}

std::string CookieLine(const Json* cookiesResult) {
    const Json* cookies = Member(cookiesResult, "cookies");
    std::string line;
    if (!cookies || !cookies->is_array()) return line;
    for (const Json& cookie : *cookies) {
        if (!line.empty()) line += "; ";
        line += StringOf(Member(&cookie, "name")) + "=" + StringOf(Member(&cookie, "value"));
    }
    return line;
}

}  // namespace browser
