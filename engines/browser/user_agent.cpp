/*
 * Turns the browser's Browser.getVersion answer into the agent string and client hints given to a
 * view's page. The headless name in the agent becomes the window name, the brand lists take the
 * major and full versions from the "product" field, and platform, architecture and bitness are
 * read from substrings of the agent.
 */
#include "engines/browser/user_agent.h"

namespace browser {
namespace {

constexpr char kHeadlessName[] = "HeadlessChrome";
constexpr char kWindowName[] = "Chrome";
// A brand no browser has, listed as browsers list one so that sites cannot rely on the list's
// exact shape.
constexpr char kNotABrand[] = "Not.A/Brand";
constexpr char kNotABrandVersion[] = "99";

// The test is case-sensitive, so "arm" does not match "ARM".
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

Json Brands(const std::string& agent, const std::string& version, const std::string& notABrandVersion) {
    // The not-a-brand entry comes first, then Chromium; an agent containing " Edg/" gets a third
    // brand.
    Json brands = Json::array(
        {{{"brand", kNotABrand}, {"version", notABrandVersion}}, {{"brand", "Chromium"}, {"version", version}}});
    if (Contains(agent, " Edg/")) brands.push_back({{"brand", "Microsoft Edge"}, {"version", version}});
    return brands;
}

}  // namespace

AgentIdentity AgentIdentityOf(const Json* version) {
    AgentIdentity identity;
    std::string agent = StringOf(Member(version, "userAgent"));
    const std::string product = StringOf(Member(version, "product"));  // "Chrome/156.0.8078.149"
    const std::size_t slash = product.find('/');
    // Without an agent, or a product with no slash, both fields stay empty.
    if (agent.empty() || slash == std::string::npos) return identity;
    const std::string fullVersion = product.substr(slash + 1);
    // "Chrome/156.0.8078.149" gives fullVersion "156.0.8078.149" and major "156".
    const std::string major = fullVersion.substr(0, fullVersion.find('.'));

    if (const std::size_t headless = agent.find(kHeadlessName); headless != std::string::npos)
        agent.replace(headless, sizeof kHeadlessName - 1, kWindowName);
    identity.agent = agent;
    // Any agent naming neither Windows nor Macintosh is reported as Linux.
    const char* platform = Contains(agent, "Windows") ? "Windows" : Contains(agent, "Macintosh") ? "macOS" : "Linux";
    const bool arm = Contains(agent, "arm") || Contains(agent, "aarch64");
    // aarch64 counts both as arm and as 64-bit.
    const bool wide =
        Contains(agent, "x64") || Contains(agent, "x86_64") || Contains(agent, "WOW64") || Contains(agent, "aarch64");
    identity.metadata = {{"brands", Brands(agent, major, kNotABrandVersion)},
                         {"fullVersionList", Brands(agent, fullVersion, std::string(kNotABrandVersion) + ".0.0.0")},
                         {"platform", platform},
                         {"platformVersion", ""},
                         {"architecture", arm ? "arm" : "x86"},
                         {"bitness", wide ? "64" : "32"},
                         {"model", ""},
                         {"mobile", false}};
    return identity;
}

}  // namespace browser
