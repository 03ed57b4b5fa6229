/*
 * Converts between cookie text and the DevTools Network domain. CookieParameters splits a
 * Set-Cookie style line on ';' and takes the first part as name=value; later parts are attributes
 * whose names are matched in any case. Max-Age becomes an absolute expiry from the current time.
 * Expires is read by CookieDate, which tokenises the date by the cookie rules' delimiters and
 * builds seconds through DaysSinceEpoch. CookieLine goes the other way and joins getCookies'
 * result into one name=value list.
 */
#include "engines/browser/cookies.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace browser {
namespace {

// Only spaces and tabs are trimmed; a text made only of them gives an empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t DaysSinceEpoch(std::int64_t year, unsigned month, unsigned day) {
    // Counts years from March, so a leap day falls at the end of a year, in 400-year eras of
    // 146097 days; 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01: year
    // becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4·146097 + 135080 −
    // 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A cookie date ("Wed, 21 Oct 2026 07:28:00 GMT", or any order and punctuation that the cookie
// rules allow) as seconds since 1970; nothing when it is not one.
std::optional<double> CookieDate(const std::string& text) {
    static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    // Digits, letters and ':' (0x3A) are never delimiters, so "07:28:00" stays one token.
    const auto delimiter = [](unsigned char c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    };
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && delimiter(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !delimiter(static_cast<unsigned char>(text[end]))) ++end;
        const std::string token = text.substr(at, end - at);
        at = end;
        if (token.empty()) continue;
        const bool numeric = std::isdigit(static_cast<unsigned char>(token[0])) != 0;
        int h = 0, m = 0, sec = 0;
        char rest = 0;
        // Each field is taken once, tested in the order time, day, month, year. "Wed, 21 Oct 2026
        // 07:28:00 GMT": "Wed" enters the month branch but matches nothing, "21" is the day, "Oct"
        // is month 10, "2026" is the year, "07:28:00" is the time, and "GMT" is ignored because
        // the month is already set.
        if (hour < 0 && std::sscanf(token.c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &rest) >= 3) {
            hour = h, minute = m, second = sec;
        } else if (day < 0 && numeric && token.size() <= 2) {
            day = std::atoi(token.c_str());
        } else if (month < 0 && !numeric && token.size() >= 3) {
            const std::string prefix = Lower(token.substr(0, 3));
            for (int i = 0; i < 12; ++i)
                if (prefix == kMonths[i]) month = i + 1;
        } else if (year < 0 && numeric && token.size() >= 2 && token.size() <= 4) {
            year = std::atoi(token.c_str());
        }
    }
    // Two-digit years: 70–99 become 1900s and 0–69 become 2000s.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    // A date without a time, or before 1601, is rejected.
    if (hour < 0 || day < 1 || day > 31 || month < 1 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days = DaysSinceEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The zone token is never read, so the time counts as UTC.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
}

}  // namespace

// The loop runs while start <= size, so the part after the last ';' is visited even when it is
// empty. An empty part has an empty name and matches no attribute.
std::optional<Json> CookieParameters(const std::string& url, const std::string& line) {
    std::size_t start = 0;
    bool first = true;
    Json cookie = {{"url", url}};
    bool maxAge = false;  // which wins over Expires
    while (start <= line.size()) {
        std::size_t end = line.find(';', start);
        if (end == std::string::npos) end = line.size();
        const std::string part = Trim(line.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = part.find('=');
        const std::string name = Trim(part.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : Trim(part.substr(equals + 1));
        if (first) {
            // "=value" has an empty name and is rejected, as is a first part with no '='.
            if (equals == std::string::npos || name.empty()) return std::nullopt;
            cookie["name"] = name;
            cookie["value"] = value;
            first = false;
            continue;
        }
        // SameSite is rewritten with a capital first letter: "lax" gives "Lax" and "NONE" gives
        // "None".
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
        else if (attribute == "max-age") {
            // Max-Age wins whichever comes first: it overwrites an earlier Expires, and the flag
            // makes a later Expires be skipped. atof of a non-number gives 0, which means expiring
            // now.
            maxAge = true;
            cookie["expires"] = static_cast<double>(std::time(nullptr)) + std::atof(value.c_str());
        } else if (attribute == "expires" && !maxAge) {
            if (const auto date = CookieDate(value)) cookie["expires"] = *date;
        }
    }
    return cookie;
}

// A missing or non-array "cookies" member gives an empty line; the entries are joined with "; " in
// array order.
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
