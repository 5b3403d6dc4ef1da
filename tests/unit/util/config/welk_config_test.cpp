// The program configuration: the compiled-in document, both record forms, every fault and its
// place, and the page's JSON form of a window entry.
#include "util/config/welk_config.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace tolvex::config {
namespace {

// A fixed address replaces the build's placeholder, so the expected window does not depend on how
// the build was configured.
constexpr std::string_view start_url = "https://site.example/web/#/";

// The compiled-in document as the build configures it, with a fixed start address.
std::string compiled_in_document() {
    const auto source = std::filesystem::path(__FILE__).parent_path() / "../../../../config" /
                        "welk.config.json.in";
    std::ifstream file(source);
    std::stringstream content;
    content << file.rdbuf();
    std::string text = content.str();
    const std::string placeholder = "@TOLVEX_START_URL@";
    // The template must contain the placeholder; otherwise find yields npos and replace throws
    // std::out_of_range.
    text.replace(text.find(placeholder), placeholder.size(), start_url);
    return text;
}

// The window the compiled-in document is expected to give. Fields that are not set keep their
// defaults, which the JSON test below shows written as false and "".
WindowConfig compiled_in_window() {
    WindowConfig window;
    window.url = std::string(start_url);
    window.width = 1200.0;
    window.height = 780.0;
    window.resizable = true;
    window.url_type = "web";
    return window;
}

// Compares every field at once through the written JSON form.
void expect_same(const WindowConfig& a, const WindowConfig& b) {
    EXPECT_EQ(write_window_config_json(a), write_window_config_json(b));
}

void expect_same(const WelkConfig& a, const WelkConfig& b) {
    // Asserting the sizes first stops the loop from indexing past the shorter list.
    ASSERT_EQ(a.windows.size(), b.windows.size());
    for (std::size_t i = 0; i < a.windows.size(); ++i) {
        expect_same(a.windows[i], b.windows[i]);
    }
    EXPECT_EQ(a.user_agent.macos, b.user_agent.macos);
    EXPECT_EQ(a.user_agent.linux, b.user_agent.linux);
    EXPECT_EQ(a.user_agent.windows, b.user_agent.windows);
    EXPECT_EQ(a.system_tray.macos, b.system_tray.macos);
    EXPECT_EQ(a.system_tray.linux, b.system_tray.linux);
    EXPECT_EQ(a.system_tray.windows, b.system_tray.windows);
}

// One-line documents around a window entry, for the tables below.
const std::string window_object =
    R"({"url":"u","hide_title_bar":false,"fullscreen":false,"width":1,"height":2,)"
    R"("resizable":true,"url_type":"web","always_on_top":false,"dark_mode":false,)"
    R"("disabled_web_shortcuts":false,"activation_shortcut":""})";
// The same values as window_object, given by position in the declared field order.
const std::string window_array = R"(["u",false,false,1,2,true,"web",false,false,false,""])";
const std::string user_agent = R"({"macos":"m","linux":"l","windows":"w"})";
const std::string system_tray = R"({"macos":false,"linux":true,"windows":true})";

// `extra` is spliced in after system_tray, just before the closing brace, so a table row can
// append members or broken text to an otherwise valid document.
std::string document_with(const std::string& windows, const std::string& extra = "") {
    return R"({"windows":)" + windows + R"(,"user_agent":)" + user_agent + R"(,"system_tray":)" +
           system_tray + extra + "}";
}

std::string entry_document(const std::string& entry) {
    return document_with("[" + entry + "]");
}

// The configuration that every form in ReadsEveryFormOfTheSameConfiguration must produce.
WelkConfig small_config() {
    WelkConfig config;
    WindowConfig window;
    window.url = "u";
    window.width = 1.0;
    window.height = 2.0;
    window.resizable = true;
    window.url_type = "web";
    config.windows = {window};
    config.user_agent = {"m", "l", "w"};
    config.system_tray = {false, true, true};
    return config;
}

TEST(WelkConfig, ReadsTheCompiledInDocument) {
    const std::string document = compiled_in_document();
    // The template ends with a newline, so the reader must accept trailing whitespace after the
    // document.
    ASSERT_EQ(document.back(), '\n');
    auto config = welk_config_from_json(document);
    ASSERT_TRUE(config.has_value()) << json::format_error(config.error());
    ASSERT_EQ(config->windows.size(), 1u);
    expect_same(config->windows[0], compiled_in_window());
    EXPECT_EQ(config->user_agent.linux,
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, "
              "like Gecko) Chrome/108.0.0.0 Safari/537.36");
    EXPECT_EQ(config->user_agent.windows,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/108.0.0.0 Safari/537.36");
    EXPECT_FALSE(config->system_tray.macos);
    EXPECT_TRUE(config->system_tray.linux);
    EXPECT_TRUE(config->system_tray.windows);
}

// Removes the windows member, from its key up to the next member's key; the reported line and
// column are counted in the multi-line template.
TEST(WelkConfig, PlacesAFaultOfTheCompiledInDocumentOnItsLine) {
    std::string document = compiled_in_document();
    const std::size_t windows_at = document.find("\"windows\": [");
    const std::size_t user_agent_at = document.find("\"user_agent\"");
    document.erase(windows_at, user_agent_at - windows_at);
    auto config = welk_config_from_json(document);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(json::format_error(config.error()),
              R"(Error("missing field `windows`", line: 13, column: 1))");
}

TEST(WelkConfig, ReadsEveryFormOfTheSameConfiguration) {
    const std::string forms[] = {
        document_with("[" + window_object + "]"),
        document_with("[" + window_array + "]"),
        R"([[)" + window_array + R"(],["m","l","w"],[false,true,true]])",
        R"( {"inject":[{"a":[1,{"b":null}]}],"inject":0,)" +
            document_with("[" + window_object + "]").substr(1) + " \t\r\n",
        R"({"\u0077indows":[)" + window_object +
            R"(],"Windows":5,"user_agent":{"windows":"w","linux":"l","macos":"m"},"system_tray":)" +
            system_tray + "}",
        entry_document(
            R"({"activation_shortcut":"","disabled_web_shortcuts":false,"URL":1,)"
            R"("dark_mode":false,"always_on_top":false,"url_type":"web","resizable":true,)"
            R"("height":2e0,"width":0.1e1,"fullscreen":false,"hide_title_bar":false,)"
            R"("ur\u006c":"u"})"),
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        auto config = welk_config_from_json(form);
        ASSERT_TRUE(config.has_value()) << json::format_error(config.error());
        expect_same(*config, small_config());
    }
}

// signbit is checked as well because -0.0 == 0.0, so only it shows that "-0" keeps its sign; the
// 24-digit integer rounds to the nearest double instead of failing.
TEST(WelkConfig, StoresEveryNumberFormOfASizeAsTheNearestDouble) {
    const std::pair<std::string, double> sizes[] = {
        {"1200", 1200.0}, {"1200.0", 1200.0},
        {"12e2", 1200.0}, {"1.2E3", 1200.0},
        {"-5", -5.0},     {"0", 0.0},
        {"-0", -0.0},     {"123456789012345678901234", 1.2345678901234568e23},
    };
    for (const auto& [text, value] : sizes) {
        SCOPED_TRACE(text);
        std::string entry = window_object;
        // 9 is the length of `"width":1`, so only the width's value is swapped.
        entry.replace(entry.find("\"width\":1"), 9, "\"width\":" + text);
        auto config = welk_config_from_json(entry_document(entry));
        ASSERT_TRUE(config.has_value()) << json::format_error(config.error());
        EXPECT_EQ(config->windows[0].width, value);
        EXPECT_EQ(std::signbit(config->windows[0].width), std::signbit(value));
    }
}

// An empty windows list is valid, and a later entry may carry any url_type, here "file"; the
// spaces around the comma check whitespace between entries.
TEST(WelkConfig, ReadsAnEmptyListAndLaterEntriesWithAnyUrlType) {
    auto empty = welk_config_from_json(document_with("[]"));
    ASSERT_TRUE(empty.has_value()) << json::format_error(empty.error());
    EXPECT_TRUE(empty->windows.empty());

    std::string second = window_object;
    // 5 is the length of "web" together with its quotes.
    second.replace(second.find("\"web\""), 5, "\"file\"");
    auto two = welk_config_from_json(document_with("[" + window_object + " , " + second + "]"));
    ASSERT_TRUE(two.has_value()) << json::format_error(two.error());
    ASSERT_EQ(two->windows.size(), 2u);
    EXPECT_EQ(two->windows[1].url_type, "file");
}

struct Refusal {
    std::string document;
    std::string description;
    std::string placed_after; ///< the fault's column is the end of this text's first occurrence
};

// Replaces only the first occurrence; a missing `from` makes replace throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Each document is one line, and the expected column is the index just past the first occurrence
// of placed_after. For "{}" the column is 0 + 2 = 2, which, counted from 1, is the closing brace.
// A duplicate key is reported at that key even when the text after it is broken. A capitalised key
// does not count as its lower-case form. A window missing several fields reports the first of them
// in declared order. Array forms check both length and the type at each position.
TEST(WelkConfig, RefusesEveryFaultAtItsPlace) {
    const std::string w = window_object;
    const Refusal refusals[] = {
        // the document
        {"null", "invalid type: null, expected struct WelkConfig", "null"},
        {R"("cfg")", R"(invalid type: string "cfg", expected struct WelkConfig)", R"("cfg")"},
        {"{}", "missing field `windows`", "{}"},
        {R"({"windows":[],"user_agent":)" + user_agent + "}", "missing field `system_tray`", "}}"},
        {R"({"system_tray":)" + system_tray + "}", "missing field `windows`", "}}"},
        {R"({"Windows":[],"user_agent":)" + user_agent + R"(,"system_tray":)" + system_tray + "}",
         "missing field `windows`", "true}}"},
        {R"({"windows":[],"windows" :[}, "x":1})", "duplicate field `windows`", R"("windows" )"},
        {R"({"windows":[],"windows")", "duplicate field `windows`", R"(,"windows")"},
        {document_with("[]", R"(,"inject":[1,2})"), "expected `,` or `]`", "[1,2}"},
        {document_with("[]", ","), "trailing comma", "true},}"},
        {document_with("[]") + " x", "trailing characters", "}} x"},
        {document_with("[]") + "{}", "trailing characters", "}}{"},
        {"[[]," + user_agent + "]", "invalid length 2, expected struct WelkConfig with 3 elements",
         "}]"},
        {"[[]," + user_agent + "," + system_tray + ",1]", "trailing characters", "},1"},
        {"[]", "invalid length 0, expected struct WelkConfig with 3 elements", "[]"},
        {R"({windows:[]})", "key must be a string", "{w"},
        {R"({"windows" []})", "expected `:`", "\"windows\" ["},
        {R"({"windows":[],})", "trailing comma", "],}"},
        {R"({"windows":[])", "EOF while parsing an object", "[]"},
        // the windows list
        {document_with("{}"), "invalid type: map, expected a sequence", R"("windows":)"},
        {document_with("null"), "invalid type: null, expected a sequence", "null"},
        {document_with("[" + w + w + "]"), "expected `,` or `]`", "\"\"}{"},
        {document_with("[,]"), "expected value", "[,"},
        {document_with("[" + w + ",]"), "trailing comma", "\"\"},]"},
        {R"({"windows":[)" + w, "EOF while parsing a list", "\"\"}"},
        // the platform records
        {replaced(document_with("[]"), R"("linux":"l")", R"("linux":null)"),
         "invalid type: null, expected a string", "\"linux\":null"},
        {replaced(document_with("[]"), R"("windows":true)", R"("windows":"true")"),
         R"(invalid type: string "true", expected a boolean)", R"("windows":"true")"},
        {replaced(document_with("[]"), R"("windows":true)", R"("windows":1)"),
         "invalid type: integer `1`, expected a boolean", R"("windows":1)"},
        {replaced(document_with("[]"), user_agent, R"(["m","l"])"),
         "invalid length 2, expected struct PlatformSpecific with 3 elements", R"(["m","l"])"},
        {replaced(document_with("[]"), user_agent, "7"),
         "invalid type: integer `7`, expected struct PlatformSpecific", "\"user_agent\":7"},
        {replaced(document_with("[]"), R"("linux":true)", R"("linux":true,"linux":true)"),
         "duplicate field `linux`", R"(true,"linux")"},
        // a window entry
        {entry_document("{}"), "missing field `url`", "[{}"},
        {entry_document(replaced(replaced(w, R"("url":"u",)", ""), R"("width":1,)", "")),
         "missing field `url`", "\"\"}"},
        {entry_document(replaced(w, R"(,"activation_shortcut":"")", "")),
         "missing field `activation_shortcut`", "false}"},
        {entry_document(replaced(w, R"("url":"u")", R"("URL":"u","Url":"u")")),
         "missing field `url`", "\"\"}"},
        {entry_document(replaced(w, R"("width":1,)", R"("width":1, "width" :"x",)")),
         "duplicate field `width`", R"("width" )"},
        {entry_document(replaced(w, R"("fullscreen":false)", R"("fullscreen":1)")),
         "invalid type: integer `1`, expected a boolean", R"("fullscreen":1)"},
        {entry_document(replaced(w, R"("url":"u")", R"("url":null)")),
         "invalid type: null, expected a string", R"("url":null)"},
        {entry_document(replaced(w, R"("width":1)", R"("width":"1200")")),
         R"(invalid type: string "1200", expected f64)", R"("width":"1200")"},
        {entry_document(replaced(w, R"("width":1)", R"("width": [1])")),
         "invalid type: sequence, expected f64", R"("width": )"},
        {entry_document(replaced(w, R"("width":1)", R"("width":1e999)")), "number out of range",
         "1e999"},
        {entry_document(replaced(w, R"("hide_title_bar":false)", R"("hide_title_bar":"false")")),
         R"(invalid type: string "false", expected a boolean)", R"("hide_title_bar":"false")"},
        {entry_document(replaced(w, R"("dark_mode":false)", R"("dark_mode":fals)")),
         "expected ident", R"("dark_mode":fals,)"},
        {entry_document(R"(["u","web",false,false,1,2,true,false,false,false,""])"),
         R"(invalid type: string "web", expected a boolean)", R"("u","web")"},
        {entry_document("[]"), "invalid length 0, expected struct WindowConfig with 11 elements",
         "[[]"},
        {entry_document(R"(["u",false,false,1,2,true,"web",false,false,false])"),
         "invalid length 10, expected struct WindowConfig with 11 elements", "false]"},
        {entry_document(replaced(window_array, R"(""])", R"("",true])")), "trailing characters",
         R"("",t)"},
        {entry_document(replaced(window_array, R"(""])", R"("",])")), "trailing comma", R"("",])"},
        {entry_document(R"("x")"), R"(invalid type: string "x", expected struct WindowConfig)",
         R"(["x")"},
        {entry_document("5"), "invalid type: integer `5`, expected struct WindowConfig", "[5"},
        {entry_document("null"), "invalid type: null, expected struct WindowConfig", "[null"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.document);
        auto config = welk_config_from_json(refusal.document);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().description, refusal.description);
        // Taking the first occurrence means placed_after must be unique enough to point at the
        // fault.
        const std::size_t at = refusal.document.find(refusal.placed_after);
        ASSERT_NE(at, std::string::npos) << refusal.placed_after;
        EXPECT_EQ(config.error().line, 1u);
        EXPECT_EQ(config.error().column, at + refusal.placed_after.size());
    }
}

TEST(WindowConfigJson, WritesTheCompiledInEntryInDeclaredOrder) {
    const std::string json = write_window_config_json(compiled_in_window());
    // Fields are written in declared order, and whole-number sizes keep a ".0" fraction.
    EXPECT_EQ(json, R"({"url":"https://site.example/web/#/","hide_title_bar":false,)"
                    R"("fullscreen":false,"width":1200.0,"height":780.0,"resizable":true,)"
                    R"("url_type":"web","always_on_top":false,"dark_mode":false,)"
                    R"("disabled_web_shortcuts":false,"activation_shortcut":""})");
    // Everything apart from the URL has a fixed length, so the total grows only with start_url.
    EXPECT_EQ(json.size(), 212 + start_url.size());
}

TEST(WindowConfigJson, EscapesTextsAndWritesFractionalSizes) {
    WindowConfig window = compiled_in_window();
    window.url = "https://a.example/p\"q\\r\ts\x01/é";
    window.activation_shortcut = "Ctrl+\"";
    window.width = 1200.5;
    window.dark_mode = true;
    const std::string json = write_window_config_json(window);
    EXPECT_NE(json.find(R"("url":"https://a.example/p\"q\\r\ts\u0001/é",)"), std::string::npos);
    EXPECT_NE(json.find(R"("width":1200.5,)"), std::string::npos);
    EXPECT_NE(json.find(R"("dark_mode":true,)"), std::string::npos);
    EXPECT_NE(json.find(R"("activation_shortcut":"Ctrl+\""})"), std::string::npos);
}

} // namespace
} // namespace tolvex::config
