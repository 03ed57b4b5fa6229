// A page's accessibility tree as the browser's Accessibility.getFullAXTree answers it, written out.
#pragma once

#include <string>
#include <vector>

#include "engines/browser/json.h"

namespace browser::fixture {

// A node of Accessibility.getFullAXTree's answer.
inline Json Node(const std::string& id, const std::string& role, const std::string& parent,
                 std::vector<std::string> children, Json more = Json::object()) {
    Json node = {
        {"nodeId", id}, {"ignored", false}, {"role", {{"type", "role"}, {"value", role}}}, {"childIds", children}};
    if (!parent.empty()) node["parentId"] = parent;
    for (const auto& [key, value] : more.items()) node[key] = value;
    return node;
}

inline Json Value(const char* type, Json value) { return {{"type", type}, {"value", std::move(value)}}; }
inline Json Property(const char* name, Json value) { return {{"name", name}, {"value", std::move(value)}}; }

// A page: a heading, a paragraph in an ignored wrapper, a button, a check box, a text field and a
// live region, each text with its inline box.
inline Json Page() {
    Json nodes = Json::array();
    nodes.push_back(Node("1", "RootWebArea", "", {"2"}, {{"name", Value("computedString", "Fixture")}}));
    nodes.push_back(Node("2", "generic", "1", {"3", "6", "9", "10", "11", "12"}, {{"ignored", true}}));
    nodes.push_back(
        Node("3", "heading", "2", {"4"},
             {{"name", Value("computedString", "Über")}, {"properties", {Property("level", Value("integer", 2))}}}));
    nodes.push_back(Node("4", "StaticText", "3", {"5"}, {{"name", Value("computedString", "Über")}}));
    nodes.push_back(Node("5", "InlineTextBox", "4", {}, {{"name", Value("computedString", "Über")}}));
    nodes.push_back(Node("6", "none", "2", {"7"}, {{"ignored", true}}));
    nodes.push_back(Node("7", "paragraph", "6", {"8"}, {{"backendDOMNodeId", 41}}));
    nodes.push_back(Node("8", "StaticText", "7", {}, {{"name", Value("computedString", "Words")}}));
    nodes.push_back(Node("9", "button", "2", {},
                         {{"backendDOMNodeId", 42},
                          {"name", Value("computedString", "Go")},
                          {"description", Value("computedString", "Goes")},
                          {"properties",
                           {Property("focusable", Value("booleanOrUndefined", true)),
                            Property("focused", Value("booleanOrUndefined", true))}}}));
    nodes.push_back(
        Node("10", "checkbox", "2", {},
             {{"name", Value("computedString", "Both")},
              {"properties",
               {Property("checked", Value("tristate", "mixed")), Property("disabled", Value("boolean", true))}}}));
    nodes.push_back(Node("11", "textbox", "2", {},
                         {{"name", Value("computedString", "Field")},
                          {"value", Value("string", "typed")},
                          {"properties", {Property("editable", Value("token", "plaintext"))}}}));
    nodes.push_back(Node("12", "status", "2", {}, {{"properties", {Property("live", Value("token", "polite"))}}}));
    return {{"nodes", nodes}};
}

// DOMSnapshot.captureSnapshot's answer for that page scrolled 5 px down: the paragraph's box and
// the button's, and a box of a node the tree does not keep.
inline Json Snapshot() {
    return {{"documents",
             {{{"nodes", {{"backendNodeId", {1, 41, 42, 43}}}},
               {"layout", {{"nodeIndex", {1, 2, 3}}, {"bounds", {{10, 20, 100, 30}, {10, 60, 40, 20}, {0, 0, 5, 5}}}}},
               {"scrollOffsetX", 0},
               {"scrollOffsetY", 5}}}},
            {"strings", Json::array()}};
}

}  // namespace browser::fixture
