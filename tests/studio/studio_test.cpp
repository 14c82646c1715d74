// The studio's API, over HTTP on 127.0.0.1 with the real plug-in: the controls and their supervision,
// edits, renders, the Info strip, saving (which `tessel render` must render byte for byte), path
// confinement, the Host and origin checks, and malformed requests.
#ifdef TESSEL_STUDIO_TESTS

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"
#include "shell/plugin_folder.h"
#include "support/test_files.h"
#include "studio/server.h"
#include "studio/studio.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tessel::studio {
namespace {

// ---- helpers --------------------------------------------------------------------------------------

fs::path TempFolder(const std::string& name) { return testing::TestFolder("studio", name); }
std::string ReadText(const fs::path& path) { return testing::ReadFileBytes(path); }
void WriteText(const fs::path& path, const std::string& text) { testing::WriteFileBytes(path, text); }

// A status of 0 is left when the connection fails or fewer than 13 bytes come back, so every
// status expectation then fails instead of passing by accident.
struct Reply {
    int status = 0;
    std::string head; // status line and headers
    std::string body;
};

// One raw HTTP/1.1 exchange, so that a test can send any Host header, none, or a broken request.
Reply Exchange(int port, const std::string& request) {
    Reply reply;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When nothing listens on the port the exchange ends here with an empty Reply, which lets the
    // Open loop poll before the server thread is ready.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return reply;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL keeps a server that closes mid-body from raising SIGPIPE in the test
        // process; the failed send just ends the loop and the reply is still read.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break; // the server may close early on a body it refuses
        sent += size_t(n);
    }
    // Read until the announced body is complete (a server may keep the connection open after an
    // error) or the server closes.
    std::string all;
    char buffer[65536];
    // Reads accumulate in all, so the header search below sees the whole reply so far even when
    // the blank line or Content-Length straddles two recv calls.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        all.append(buffer, size_t(n));
        const size_t head_end = all.find("\r\n\r\n");
        const size_t length_at = all.find("Content-Length: ");
        // "Content-Length: " is 16 characters and stoull stops at the CR, so with the blank line
        // at offset 100 and a length of 50 the loop ends once 154 bytes are in; the header must
        // come before the blank line so body text never counts.
        if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end &&
            all.size() >= head_end + 4 + std::stoull(all.substr(length_at + 16))) {
            break;
        }
    }
    close(fd);
    // With no blank line at all the whole reply becomes the head and the body stays empty.
    const size_t end = all.find("\r\n\r\n");
    reply.head = all.substr(0, end);
    reply.body = end == std::string::npos ? "" : all.substr(end + 4);
    // "HTTP/1.1 " is 9 characters, so the three digits from offset 9 of "HTTP/1.1 403 Forbidden"
    // give 403.
    if (all.size() > 12) reply.status = std::atoi(all.substr(9, 3).c_str());
    return reply;
}

// An empty host leaves out the Host header entirely; extra_headers must end each line with its own
// CRLF, and Content-Type and Content-Length are written only for POST.
std::string Request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& body = "", const std::string& extra_headers = "",
                    const std::string& type = "application/json") {
    std::string r = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) r += "Host: " + host + "\r\n";
    r += extra_headers;
    if (method == "POST") {
        r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    // Connection: close asks the server to end the connection after one reply, so the read loop
    // above can also stop on close.
    r += "Connection: close\r\n\r\n" + body;
    return r;
}

// A studio on a scene file (or the default scene) with its server on a free port.
class StudioFixture : public ::testing::Test {
protected:
    // An empty scene_json writes no file and leaves scene_path unset, so the studio opens its
    // default scene; the port is read back from the server after Bind(0).
    void Open(const fs::path& folder, const std::string& scene_json, const std::string& plugin = TESSEL_PLUGIN_PATH) {
        folder_ = folder;
        StudioOptions options;
        options.plugin = plugin;
        if (!scene_json.empty()) {
            WriteText(folder / "scene.json", scene_json);
            options.scene_path = (folder / "scene.json").string();
        }
        studio_ = std::make_unique<Studio>(options);
        server_ = std::make_unique<Server>(*studio_);
        ASSERT_TRUE(server_->Bind(0));
        port_ = server_->port();
        // Run serves on its own thread while the test thread sends requests, so the test drives
        // the server only through the socket.
        thread_ = std::thread([this] { server_->Run(); });
        // Wait until it answers.
        for (int i = 0; i < 200 && Get("/api/state").status != 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Stop comes before join so that Run can return; the thread must be joined before thread_ is
    // destroyed, or std::thread's destructor ends the process.
    void TearDown() override {
        if (server_) {
            server_->Stop();
            thread_.join();
        }
    }
    // The Host value that matches the bound address and port, which HostAndOriginChecks shows is
    // accepted.
    std::string HostName() const { return "127.0.0.1:" + std::to_string(port_); }
    Reply Get(const std::string& path) { return Exchange(port_, Request("GET", path, HostName())); }
    Reply Post(const std::string& path, const std::string& body) {
        return Exchange(port_, Request("POST", path, HostName(), body));
    }
    // EXPECT rather than ASSERT, so a refused request still parses its JSON error body and the
    // test goes on to report what else differs.
    Json PostJson(const std::string& path, const Json& body) {
        const Reply r = Post(path, body.dump());
        EXPECT_EQ(r.status, 200) << path << " " << body.dump() << ": " << r.body;
        return Json::parse(r.body);
    }
    // Matches the registered "label", not the "shown_label" that supervision may change, and
    // returns the first match; a missing label records a failure and yields a static null Json.
    static const Json& Control(const Json& state, const std::string& label) {
        for (const Json& c : state["controls"]) {
            if (c["label"] == label) return c;
        }
        static const Json none;
        ADD_FAILURE() << "no control " << label;
        return none;
    }
    // Indexes are 1-based like the "index" field of /api/param, so ControlAt(state, 8) reads
    // element 7 of the controls array.
    static const Json& ControlAt(const Json& state, int index) { return state["controls"][size_t(index - 1)]; }

    fs::path folder_;
    // Declared before studio_, so it is destroyed after it; moving it below studio_ would remove
    // the plug-in copy while the studio still holds it.
    std::unique_ptr<testing::PluginFolder> plugins_; // outlives the studio that loaded from it
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Parameters are keyed by registered label, and an enumerated one may be given by item text, as
// "Star" is here.
const char kScene[] = R"({"input": {"width": 160, "height": 90, "color": "#204060ff"},
  "params": {"Standard Figure": "Star", "Horizontal Size": 60, "Vertical Size": 40, "Center": [80, 45]}})";

// ---- the controls -----------------------------------------------------------------------------------

TEST_F(StudioFixture, ControlsAsRegisteredWithTheSupervisionOfTheOpenedScene) {
    Open(TempFolder("controls"), kScene);
    const Json state = Json::parse(Get("/api/state").body);
    // 69 controls in all, which is why index 70 is refused in
    // MalformedRequestsGet4xxAndChangeNothing.
    ASSERT_EQ(state["controls"].size(), 69u);
    EXPECT_EQ(state["scene"]["width"], 160);
    EXPECT_EQ(state["scene"]["height"], 90);

    const Json& info = ControlAt(state, 1);
    EXPECT_EQ(info["kind"], "custom");
    EXPECT_EQ(info["width"], 1000);
    EXPECT_EQ(ControlAt(state, 2)["kind"], "group");
    EXPECT_EQ(ControlAt(state, 2)["label"], "Geometry");
    // The Geometry group runs from control 2 to its group-end at 15.
    EXPECT_EQ(ControlAt(state, 15)["kind"], "group-end");

    const Json& size = Control(state, "Horizontal Size");
    EXPECT_EQ(size["kind"], "slider");
    EXPECT_EQ(size["value"], 60);
    EXPECT_EQ(size["min"], 0);
    EXPECT_EQ(size["max"], 20000);
    // The slider's own reach of 200 is checked apart from the valid range of 0 to 20000.
    EXPECT_EQ(size["slider_max"], 200);
    EXPECT_TRUE(size["folded"]);

    const Json& figure = Control(state, "Standard Figure");
    // The value is the 1-based position in items: "Star" resolves to 5, items[4], just as
    // items[7], "Heart", is value 8 in the save test.
    EXPECT_EQ(figure["value"], 5);
    ASSERT_EQ(figure["items"].size(), 12u);
    EXPECT_EQ(figure["items"][7]["text"], "Heart");
    const Json& fill = Control(state, "Solid Fill");
    ASSERT_EQ(fill["items"].size(), 10u);
    // Solid Fill is control 22; its value 2 would pick items[1], the divider, which the malformed
    // test shows is refused.
    EXPECT_TRUE(fill["items"][1]["divider"]);
    EXPECT_FALSE(fill["items"][2]["divider"]);
    EXPECT_EQ(Control(state, "Center")["value"], Json::array({80, 45}));
    EXPECT_EQ(Control(state, "Solid Color")["value"], "#ff0000");
    EXPECT_EQ(Control(state, "Base layer")["text"], "Composite On Original");

    // The refresh when the scene opened ran the supervision: Star enables the star controls, and
    // index 8 is the unused round size.
    EXPECT_TRUE(Control(state, "Star Node Count")["enabled"]);
    // The registered label stays "Box Round Size" while the supervision changes only the label
    // shown and the enabled flag.
    EXPECT_FALSE(ControlAt(state, 8)["enabled"]);
    EXPECT_EQ(ControlAt(state, 8)["shown_label"], "Round Size");
    EXPECT_EQ(ControlAt(state, 8)["label"], "Box Round Size");
    EXPECT_EQ(Control(state, "Solid Unused Color 2")["shown_label"], "Solid Unused Color 2");
    EXPECT_FALSE(Control(state, "Solid Unused Color 2")["enabled"]);
}

TEST_F(StudioFixture, AnEditReachesTheSupervisionAndTheRender) {
    Open(TempFolder("edit"), kScene);
    // Rendered before any edit, to compare against the render after the figure changes.
    const std::string before = Get("/api/render?quality=high").body;

    // Control 4 is Standard Figure, set by item text; "Tag" resolves to value 11.
    Json state = PostJson("/api/param", {{"index", 4}, {"value", "Tag"}});
    EXPECT_EQ(Control(state, "Standard Figure")["value"], 11);
    EXPECT_TRUE(ControlAt(state, 8)["enabled"]);
    EXPECT_EQ(ControlAt(state, 8)["shown_label"], "Tag Cut Size");
    EXPECT_TRUE(Control(state, "Callout Anchor")["enabled"]);
    EXPECT_FALSE(Control(state, "Callout Width")["enabled"]);
    EXPECT_FALSE(Control(state, "Star Node Count")["enabled"]);

    // Control 17 is Style, set by number; value 1 disables the outline controls and renames
    // Outline Color.
    state = PostJson("/api/param", {{"index", 17}, {"value", 1}}); // Style: Solid
    for (const char* label : {"Outline Width", "Outline Inner Gap", "Outline Fill", "Outline Fill Transparency"}) {
        EXPECT_FALSE(Control(state, label)["enabled"]) << label;
    }
    EXPECT_EQ(Control(state, "Outline Color")["shown_label"], "Outline Unused Color 1");

    // Selecting the gradient by text on control 22 renames and enables the second solid color.
    state = PostJson("/api/param", {{"index", 22}, {"value", "Two Color Linear Gradient"}});
    EXPECT_EQ(Control(state, "Solid Unused Color 2")["shown_label"], "Solid Bottom Color");
    EXPECT_TRUE(Control(state, "Solid Unused Color 2")["enabled"]);

    const Reply after = Get("/api/render?quality=high");
    ASSERT_EQ(after.status, 200);
    EXPECT_NE(after.head.find("X-Tessel-Render-Ms:"), std::string::npos);
    EXPECT_NE(after.body, before); // the figure changed

    // The document says what was edited, by the registered labels.
    const Json doc = studio_->Document();
    EXPECT_EQ(doc["params"]["Standard Figure"], "Tag");
    EXPECT_EQ(doc["params"]["Style"], 1);
}

TEST_F(StudioFixture, RendersAtBothQualitiesAndDropsStaleOnes) {
    Open(TempFolder("render"), kScene);
    const Reply high = Get("/api/render?quality=high");
    const Reply draft = Get("/api/render?quality=draft");
    ASSERT_EQ(high.status, 200);
    ASSERT_EQ(draft.status, 200);
    EXPECT_NE(high.head.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(draft.head.find("X-Tessel-Quality: draft"), std::string::npos);
    EXPECT_NE(high.body, draft.body); // 8 x 8 supersampling against none
    const fs::path png = folder_ / "high.png";
    WriteText(png, high.body);
    const PngImage image = ReadPng(png.string());
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 90);

    // A render asked for after this one makes it stale: it is dropped, not run.
    const uint64_t first = studio_->TakeRenderTicket();
    const uint64_t second = studio_->TakeRenderTicket();
    EXPECT_TRUE(studio_->Render(first, true).dropped);
    const Preview latest = studio_->Render(second, true);
    EXPECT_FALSE(latest.dropped);
    // The second argument true gives the draft render, since its PNG equals the bytes served for
    // quality=draft.
    EXPECT_EQ(latest.png, std::vector<uint8_t>(draft.body.begin(), draft.body.end()));

    // Only "high" and "draft" are accepted as qualities.
    EXPECT_EQ(Get("/api/render?quality=best").status, 400);
}

TEST_F(StudioFixture, InfoStripDrawsTheRecordedTextAndTakesClicks) {
    Open(TempFolder("info"), kScene);
    const Json draw = Json::parse(Get("/api/info").body);
    ASSERT_EQ(draw["texts"].size(), 2u);
    EXPECT_EQ(draw["texts"][0]["text"], "Corvane Tessel 1.0");
    EXPECT_EQ(draw["texts"][1]["y"], 12);
    EXPECT_EQ(draw["texts"][0]["font"]["height"], 10);
    // Every font the strip created was deleted again by the time the drawing is reported.
    EXPECT_EQ(draw["fonts_created"], draw["fonts_deleted"]);

    // Without companion libraries the strip is the plug-in's text alone, 10 pixels in.
    ASSERT_EQ(draw["calls"].size(), 2u);
    EXPECT_EQ(draw["calls"][0]["op"], "text");
    EXPECT_EQ(draw["calls"][0]["x"], 10);
    EXPECT_EQ(draw["calls"][0]["color"], "#e6e6e6");
    EXPECT_EQ(draw["background"], "#3a3a3a");

    // A click where no button is drawn answers 0, opens nothing, and still returns a fresh
    // drawing.
    const Json click = PostJson("/api/info/click", {{"h", 50}, {"v", 5}});
    EXPECT_EQ(click["answer"], 0);
    EXPECT_EQ(click["opened"], Json::array());
    EXPECT_EQ(click["draw"]["texts"].size(), 2u); // redrawn after the click
    // Without companion libraries no button is there: the host keeps its own cursor.
    EXPECT_EQ(Json::parse(Get("/api/info/cursor?h=50&v=5").body)["cursor"], 0);
    // A non-numeric coordinate is refused with 400 instead of being read as 0.
    EXPECT_EQ(Get("/api/info/cursor?h=x&v=5").status, 400);
}

// With the utility library beside a copy of the plug-in, the strip shows the buttons it draws through
// the host's drawing context, and clicks on them open the about box and the help.
TEST_F(StudioFixture, InfoStripShowsTheCompanionButtonsAndWhatClicksOpen) {
    // Assigned before Open so the studio loads the plug-in copy beside the companion libraries.
    plugins_ = std::make_unique<testing::PluginFolder>(testing::kWithBoth);
    Open(TempFolder("info-companions"), kScene, plugins_->plugin());
    const Json draw = Json::parse(Get("/api/info").body);
    const Json& calls = draw["calls"];
    ASSERT_GE(calls.size(), 4u);
    // The logo first, at the strip's origin, 40 pixels wide; the help button 5 pixels on, on the
    // strip's background; the plug-in's text after both, 70 pixels in.
    EXPECT_EQ(calls[0], (Json{{"op", "fill"}, {"left", 0}, {"top", 0}, {"right", 40}, {"bottom", 22},
                              {"color", "#1e3a80"}}));
    // 0 serves as "not found" because calls[0] is the logo fill at left 0, which is why ASSERT_GT
    // follows.
    size_t help = 0, title = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i]["op"] == "fill" && calls[i]["left"] == 45) help = i;
        if (calls[i]["op"] == "text" && calls[i]["text"] == "Corvane Tessel 1.0") title = i;
    }
    ASSERT_GT(help, 0u);
    EXPECT_EQ(calls[help]["color"], "#3a3a3a");
    EXPECT_GT(title, help);
    EXPECT_EQ(calls[title]["x"], 70);
    EXPECT_EQ(calls[title]["color"], "#e6e6e6");
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Json& c) { return c["op"] == "line"; }));

    struct Case {
        int32_t h;
        Json opened;
        int cursor;
    };
    // h 50 opens the about box and h 100 the help, both with cursor 23; h 90 between the buttons
    // and h 300 past them open nothing and leave cursor 0.
    const Case cases[] = {
        {50, Json::array({{{"what", "about"}, {"title", "Tessel 1.0"}}}), 23},
        {100, Json::array({{{"what", "help"}, {"product", 70}}}), 23},
        {90, Json::array(), 0}, // between the buttons
        {300, Json::array(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        Json click = PostJson("/api/info/click", {{"h", c.h}, {"v", 20}});
        EXPECT_EQ(click["answer"], 0);
        // The about text is dropped before comparing, so only what was opened and its title or
        // product are checked.
        for (Json& o : click["opened"]) o.erase("text"); // the about text is the about command's
        EXPECT_EQ(click["opened"], c.opened);
        // Each click redraws the strip with as many calls as the first drawing.
        EXPECT_EQ(click["draw"]["calls"].size(), calls.size());
        EXPECT_EQ(Json::parse(Get("/api/info/cursor?h=" + std::to_string(c.h) + "&v=20").body)["cursor"], c.cursor);
    }
}

// ---- files ----------------------------------------------------------------------------------------

// Runs `tessel render SCENE -o OUT` and answers its exit status.
int TesselRender(const fs::path& scene, const fs::path& out) {
    std::vector<std::string> args = {TESSEL_CLI_PATH, "render", scene.string(), "-o", out.string(), "--plugin",
                                     TESSEL_PLUGIN_PATH};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be the full path; a failed spawn or a
    // child that did not exit normally answers -1.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StudioFixture, SavedSceneRendersThePreviewByteForByte) {
    Open(TempFolder("save"), kScene);
    // The edits cover an item chosen by number, a color, a fractional point, a plain number and
    // the scene's depth, so saving has to carry each kind.
    PostJson("/api/param", {{"index", 4}, {"value", 8}});                     // Heart
    PostJson("/api/param", {{"index", 23}, {"value", "#3366ff"}});            // Solid Color
    PostJson("/api/param", {{"index", 5}, {"value", Json::array({70.5, 40.25})}}); // Center
    PostJson("/api/param", {{"index", 13}, {"value", 30}});                   // Rotation
    PostJson("/api/scene", {{"depth", 16}});
    const Reply preview = Get("/api/render?quality=high");
    ASSERT_EQ(preview.status, 200);

    const Json saved = PostJson("/api/save", {{"name", "saved.json"}});
    EXPECT_EQ(saved["saved"], "saved.json");
    // out.png must not exist yet, so the later comparison cannot read a file left from an earlier
    // step.
    EXPECT_FALSE(fs::exists(folder_ / "out.png"));
    ASSERT_EQ(TesselRender(folder_ / "saved.json", folder_ / "out.png"), 0);
    // EXPECT_TRUE on == keeps gtest from printing both PNGs when they differ; only the message is
    // shown.
    EXPECT_TRUE(ReadText(folder_ / "out.png") == preview.body) << "the saved scene renders another picture";

    // Export writes the same picture through the same code.
    PostJson("/api/export", {{"name", "exported.png"}});
    EXPECT_TRUE(ReadText(folder_ / "exported.png") == preview.body);
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        // rfind(".tessel", 0) is 0 only for names that start with ".tessel", so any leftover file
        // with that prefix fails the test.
        EXPECT_NE(entry.path().filename().string().rfind(".tessel", 0), 0u) << entry.path();
    }
}

TEST_F(StudioFixture, KeyframesAtTheCurrentTimeAndTheTimeBar) {
    // 30 frames a second for 2 seconds gives the 60 frames checked below.
    Open(TempFolder("keyframes"), R"({"input": {"width": 160, "height": 90, "color": "#204060ff"}, "fps": 30,
      "duration": 2, "params": {"Standard Figure": "Box", "Center": [80, 45]}})");
    Json state = Json::parse(Get("/api/state").body);
    EXPECT_EQ(state["time"]["frames"], 60);
    EXPECT_EQ(state["time"]["frame"], 0);

    // Control 13 is Rotation; toggling a keyframe on an unkeyed control keys its current value, 0,
    // at the current time, 0 s.
    state = PostJson("/api/keyframe", {{"index", 13}}); // Rotation: a keyframe at 0 s of its value, 0
    EXPECT_EQ(Control(state, "Rotation")["keyframes"], Json::array({0.0}));
    EXPECT_TRUE(Control(state, "Rotation")["key_here"]);
    // Frame 30 at 30 fps is 1.0 s, where Rotation has no keyframe yet.
    state = PostJson("/api/time", {{"frame", 30}});
    EXPECT_EQ(state["time"]["seconds"], 1.0);
    EXPECT_FALSE(Control(state, "Rotation")["key_here"]);
    // Because Rotation already has a keyframe, an edit at 1 s adds a second keyframe instead of
    // changing the plain value.
    state = PostJson("/api/param", {{"index", 13}, {"value", 90}}); // a keyed control keys the new value
    EXPECT_EQ(Control(state, "Rotation")["keyframes"], Json::array({0.0, 1.0}));
    PostJson("/api/keyframe", {{"index", 5}});                      // Center at 1 s
    PostJson("/api/param", {{"index", 5}, {"value", Json::array({100, 45})}});
    // A keyed parameter is saved as a list of [seconds, value] pairs in place of a single value.
    EXPECT_EQ(studio_->Document()["params"]["Rotation"], Json::parse(R"({"keyframes": [[0.0, 0], [1.0, 90]]})"));

    // Between the keyframes the panel shows the value at the current time.
    state = PostJson("/api/time", {{"frame", 15}});
    // Frame 15 is 0.5 s, halfway between the keyframes at 0 s and 1 s, and the panel shows 45,
    // halfway between 0 and 90.
    EXPECT_EQ(Control(state, "Rotation")["value"], 45);
    // Center has a single keyframe at 1 s, so its value holds at every time.
    EXPECT_EQ(Control(state, "Center")["value"], Json::array({100, 45})); // one keyframe: it holds
    const Reply halfway = Get("/api/render?quality=high");
    PostJson("/api/save", {{"name", "animated.json"}});
    // The saved scene renders at the time that was current when saving, or it would not match the
    // halfway preview.
    ASSERT_EQ(TesselRender(folder_ / "animated.json", folder_ / "halfway.png"), 0);
    EXPECT_TRUE(ReadText(folder_ / "halfway.png") == halfway.body) << "the saved frame renders another picture";

    // Toggling at a keyframe removes it; removing the last leaves the value it had.
    state = PostJson("/api/time", {{"frame", 30}});
    // At 1 s there is a keyframe, so toggling removes it and leaves only the one at 0 s.
    state = PostJson("/api/keyframe", {{"index", 13}});
    EXPECT_EQ(Control(state, "Rotation")["keyframes"], Json::array({0.0}));
    state = PostJson("/api/time", {{"frame", 0}});
    state = PostJson("/api/keyframe", {{"index", 13}});
    // With the last keyframe removed the control has no keyframes field and the document holds the
    // plain value 0.
    EXPECT_FALSE(Control(state, "Rotation").contains("keyframes"));
    EXPECT_EQ(studio_->Document()["params"]["Rotation"], 0);

    // A range exported through the code of tessel render, one file a frame.
    const Json exported = PostJson("/api/export", {{"name", "frame_%02d.png"}, {"frames", "14:17"}});
    EXPECT_EQ(exported["files"], 3);
    for (const char* f : {"frame_14.png", "frame_15.png", "frame_16.png"}) EXPECT_TRUE(fs::exists(folder_ / f)) << f;
    // A range is refused when its name leaves the folder (403), has no frame number (400) or runs
    // backwards (400); a negative frame and keyframing a group are refused too.
    EXPECT_EQ(Post("/api/export", Json{{"name", "../frame_%02d.png"}, {"frames", "0:2"}}.dump()).status, 403);
    EXPECT_EQ(Post("/api/export", Json{{"name", "frame.png"}, {"frames", "0:2"}}.dump()).status, 400);
    EXPECT_EQ(Post("/api/export", Json{{"name", "frame_%d.png"}, {"frames", "3:1"}}.dump()).status, 400);
    EXPECT_EQ(Post("/api/time", R"({"frame": -1})").status, 400);
    EXPECT_EQ(Post("/api/keyframe", R"({"index": 2})").status, 400);
}

TEST_F(StudioFixture, PathsStayInsideTheScenesFolder) {
    // The scene folder gets a real texture, a symlink to a file outside, a symlink to a folder
    // outside and a relative symlink to the texture inside.
    const fs::path root = TempFolder("confine");
    fs::create_directories(root / "scene" / "sub");
    fs::create_directories(root / "outside");
    WriteText(root / "scene" / "texture.png", ReadText(fs::path(TESSEL_SOURCE_DIR) / "examples" / "texture.png"));
    WriteText(root / "outside" / "secret.png", ReadText(fs::path(TESSEL_SOURCE_DIR) / "examples" / "texture.png"));
    fs::create_symlink(root / "outside" / "secret.png", root / "scene" / "link_out.png");
    fs::create_symlink(root / "outside", root / "scene" / "dir_out");
    fs::create_symlink("texture.png", root / "scene" / "link_in.png");
    Open(root / "scene", kScene);
    // Kept to show after all the writes below that the scene file on disk was not changed.
    const std::string scene_before = ReadText(folder_ / "scene.json");

    Json state = Json::parse(Get("/api/state").body);
    // The listing keeps link_in.png, whose target is inside, and leaves out link_out.png and
    // dir_out, which lead outside.
    EXPECT_EQ(state["files"], Json::array({"link_in.png", "texture.png"})); // nothing that leads out

    const struct {
        const char* name;
        int status;
    } kLayers[] = {
        {"texture.png", 200},
        {"link_in.png", 200},
        {"../outside/secret.png", 403},
        {"sub/../../outside/secret.png", 403},
        {"link_out.png", 403},
        {"dir_out/secret.png", 403},
        {"/etc/passwd", 403},
        {"", 403},
        {"missing.png", 404},
    };
    // Control 28 takes a file name; names that leave the folder through "..", a symlink or an
    // absolute path get 403, an empty name gets 403 and an absent file inside gets 404.
    for (const auto& c : kLayers) {
        const Reply r = Post("/api/param", Json{{"index", 28}, {"value", c.name}}.dump());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    }
    const struct {
        const char* path;
        const char* name;
        int status;
    } kWrites[] = {
        {"/api/export", "../outside/x.png", 403},
        {"/api/export", "/tmp/x.png", 403},
        {"/api/export", "dir_out/x.png", 403},
        {"/api/export", "link_out.png", 403},
        {"/api/export", "sub/ok.png", 200},
        {"/api/save", "../outside/x.json", 403},
        {"/api/save", "link_in.png", 403},
        {"/api/save", "sub/x.json", 400},
        {"/api/save", "x.txt", 400},
    };
    // Exports may go into a subfolder, but saves must be .json files directly in the scene's
    // folder and may not overwrite a symlink.
    for (const auto& c : kWrites) {
        const Reply r = Post(c.path, Json{{"name", c.name}}.dump());
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.name << ": " << r.body;
    }
    EXPECT_TRUE(fs::exists(folder_ / "sub" / "ok.png"));
    EXPECT_FALSE(fs::exists(root / "outside" / "x.png"));
    // The file outside still has its original bytes, so no write went through link_out.png.
    EXPECT_EQ(ReadText(root / "outside" / "secret.png"), ReadText(folder_ / "texture.png"));
    EXPECT_EQ(ReadText(folder_ / "scene.json"), scene_before);
}

// ---- safety ---------------------------------------------------------------------------------------

TEST_F(StudioFixture, HostAndOriginChecks) {
    Open(TempFolder("hosts"), kScene);
    const std::string port = std::to_string(port_);
    const struct {
        std::string host;
        int status;
    } kHosts[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LOCALHOST:" + port, 200},
        {"evil.example:" + port, 403}, // a rebound name
        {"127.0.0.1", 403},
        {"127.0.0.1:1", 403},
        {"127.0.0.1.evil.example:" + port, 403},
        {"", 403}, // no Host header at all
    };
    for (const auto& c : kHosts) {
        EXPECT_EQ(Exchange(port_, Request("GET", "/api/state", c.host)).status, c.status) << c.host;
        // The page itself is checked with the same Host rules as the API.
        EXPECT_EQ(Exchange(port_, Request("GET", "/", c.host)).status, c.status) << c.host;
    }

    // The same edit is sent each time, so only the headers and content type decide the status.
    const std::string body = Json{{"index", 4}, {"value", "Heart"}}.dump();
    const struct {
        std::string headers;
        std::string type;
        int status;
    } kPosts[] = {
        {"Origin: http://evil.example\r\n", "application/json", 403},
        {"Origin: http://127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-origin\r\n", "application/json", 200},
        {"Origin: http://localhost:" + port + "\r\n", "application/json", 200},
        {"Origin: http://127.0.0.1:1\r\n", "application/json", 403},
        {"Origin: null\r\n", "application/json", 403},
        {"Sec-Fetch-Site: cross-site\r\n", "application/json", 403},
        {"Sec-Fetch-Site: same-site\r\n", "application/json", 403},
        {"", "text/plain", 415}, // what a form or a simple request of another site could send
        {"", "application/x-www-form-urlencoded", 415},
        {"", "application/json; charset=utf-8", 200},
    };
    // An Origin other than this server's, a null Origin, or a Sec-Fetch-Site of cross-site or
    // same-site is refused; only JSON bodies are accepted, with a charset parameter allowed.
    for (const auto& c : kPosts) {
        const Reply r = Exchange(port_, Request("POST", "/api/param", HostName(), body, c.headers, c.type));
        EXPECT_EQ(r.status, c.status) << c.headers << c.type << ": " << r.body;
    }
    const Reply page = Get("/");
    EXPECT_NE(page.head.find("Content-Security-Policy:"), std::string::npos);
    EXPECT_NE(page.body.find("<title>Tessel Studio</title>"), std::string::npos);
    EXPECT_EQ(Get("/studio.js").status, 200);
    // A path climbing out of the served files gets 404.
    EXPECT_EQ(Get("/../CMakeLists.txt").status, 404);
}

TEST_F(StudioFixture, MalformedRequestsGet4xxAndChangeNothing) {
    Open(TempFolder("malformed"), kScene);
    const std::string scene_before = ReadText(folder_ / "scene.json");
    // Taken before the bad requests, to show after them that none changed the document.
    const Json doc_before = studio_->Document();
    const struct {
        const char* path;
        std::string body;
        int status;
    } kCases[] = {
        {"/api/param", "{bad", 400},
        {"/api/param", "", 400},
        {"/api/param", "[1, 2]", 400},
        {"/api/param", R"({"value": 1})", 400},
        {"/api/param", R"({"index": 4})", 400},
        {"/api/param", R"({"index": "4", "value": 1})", 400},
        {"/api/param", R"({"index": 4.5, "value": 1})", 400},
        {"/api/param", R"({"index": 0, "value": 1})", 400},
        {"/api/param", R"({"index": 70, "value": 1})", 400},
        {"/api/param", R"({"index": 2, "value": 1})", 400},            // a group
        {"/api/param", R"({"index": 22, "value": 2})", 400},           // a divider
        {"/api/param", R"({"index": 40, "value": 250})", 400},         // beyond the valid range
        {"/api/param", R"({"index": 23, "value": "#12345"})", 400},
        {"/api/param", R"({"index": 5, "value": [1]})", 400},
        {"/api/param", R"({"index": 3, "value": 1})", 400},            // no masks in the scene
        {"/api/scene", R"({"depth": 12})", 400},
        {"/api/scene", R"({"input": "x.png"})", 400},
        {"/api/save", R"({"name": 5})", 400},
        {"/api/export", R"({})", 400},
        {"/api/info/click", R"({"h": 1})", 400},
    };
    // Every refusal also carries a non-empty "error" string in a JSON body.
    for (const auto& c : kCases) {
        const Reply r = Post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
        EXPECT_NE(Json::parse(r.body)["error"].get<std::string>(), "") << c.path << " " << c.body;
    }
    // A body beyond the limit is refused.
    const Reply big = Post("/api/param", std::string(kMaxBodyBytes + 1, ' '));
    EXPECT_EQ(big.status, 413) << big.body;
    EXPECT_EQ(Exchange(port_, "GARBAGE\r\n\r\n").status, 400);
    // Only a 4xx class is required for an unsupported method, not a particular status.
    EXPECT_EQ(Exchange(port_, Request("DELETE", "/api/state", HostName())).status / 100, 4);

    // The server still answers, with the document as it was and the file on disk untouched.
    EXPECT_EQ(Get("/api/state").status, 200);
    // The document and the scene file match their state before the bad requests.
    EXPECT_EQ(studio_->Document(), doc_before);
    EXPECT_EQ(ReadText(folder_ / "scene.json"), scene_before);
}

} // namespace
} // namespace tessel::studio

#endif
