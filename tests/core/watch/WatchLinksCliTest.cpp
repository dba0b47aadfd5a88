// kestrix-cli watch --links against local servers: many links each on its own interval, dead and
// stalled addresses that delay nobody, macros, originals, duplicates, the JSON log, the status
// page, shards and a clean stop.
#include "core/decode/ImageDecoder.h"
#include "core/image/BmpCodec.h"
#include "core/util/AtomicFile.h"
#include "core/watch/PictureArchive.h"
#include "support/ImageBuilders.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

using namespace kestrix;
using namespace kestrix::test;
namespace fs = std::filesystem;

namespace {

std::string linkItem(const std::string& name, const std::string& url, int delay) {
    return "<URLItem URLName=\"" + name + "\" URLAddress=\"" + url + "\" URLDelay=\"" +
           std::to_string(delay) + "\" Selected=\"no\"/>\n";
}

// The request's path: "/cam7.bmp" from "GET /cam7.bmp HTTP/1.0".
std::string requestPath(const std::string& request) {
    const size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

std::string picture(int seed) {
    return writeBmp(solidBitmap(200, 40, static_cast<uint8_t>(seed), 8, 6));
}

// Runs the watch for `seconds`, then SIGTERM; answers the log, with the exit status and the
// milliseconds the watch took to stop on the last two lines.
std::string watchFor(const std::string& args, double seconds, const std::string& log) {
    const std::string script = ": > " + log + "; " + std::string(KESTRIX_CLI) + " watch " + args +
                               " > " + log + " 2>&1 & pid=$!; sleep " + std::to_string(seconds) +
                               "; start=$(date +%s%N); kill -TERM $pid; wait $pid; status=$?; " +
                               "echo $status; echo $(( ($(date +%s%N) - start) / 1000000 ))";
    return runCommand(script).out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// 50 links at 1, 2 and 3 seconds, a stalled and a refusing address among them: every link is
// fetched as often as its interval says; macros are expanded per fetch; new pictures are the
// served bytes, duplicates write nothing; SIGTERM ends the watch at once and leaves no temporary.
TEST(WatchLinks, ManyLinksEachOnTimeWithOriginalsKept) {
    ScriptedServer server;
    std::mutex servedMutex;
    std::map<std::string, std::vector<std::string>> served;
    server.respond([&](int i, const std::string& request) {
        const std::string path = requestPath(request);
        const std::string body = path.rfind("/same", 0) == 0 ? picture(7) : picture(i % 250);
        const std::lock_guard<std::mutex> lock(servedMutex);
        served[path.substr(0, path.find('?'))].push_back(body);
        return Reply(httpResponse("200 OK", body));
    });
    SilentPort stalled;
    const int refused = closedPort();
    std::string xml = "<ImageAddressXML KSX=\"1.0\">\n<FolderItem FolderName=\"Cams\">\n";
    for (int i = 0; i < 48; ++i)
        xml += linkItem("Cam " + std::to_string(i), server.url("/cam" + std::to_string(i) + ".bmp"),
                        1 + i % 3);
    xml += linkItem("Stalled", "http://127.0.0.1:" + std::to_string(stalled.port()) + "/s.jpg", 1);
    xml += linkItem("Refused", "http://127.0.0.1:" + std::to_string(refused) + "/r.jpg", 1);
    xml += "</FolderItem>\n<FolderItem FolderName=\"Other\">\n" +
           linkItem("Macro", server.url("/macro.bmp?t=&lt;date&gt;0,hhnnss&lt;/date&gt;"), 1) +
           linkItem("Same", server.url("/same.bmp"), 1) + "</FolderItem>\n</ImageAddressXML>\n";
    TempDir dir("watchlinks");
    writeFile(dir.file("cams.klnx"), xml);

    const double seconds = 6.5;
    const auto out = lines(watchFor("--links " + dir.file("cams.klnx") + " --save-dir " +
                                        dir.file("archive") + " --timeout 30",
                                    seconds, dir.file("log")));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "0") << "SIGTERM ends the watch normally";
    EXPECT_LT(std::stoi(out.back()), 2000) << "within two seconds";

    // Each link is fetched on its own rhythm, the first fetch spread over the first interval.
    const std::string log = readFile(dir.file("log"));
    for (int i = 0; i < 48; ++i) {
        const int interval = 1 + i % 3;
        const double offset = interval * static_cast<double>(i) / 52;
        const int expected = static_cast<int>((seconds - offset) / interval) + 1;
        const std::lock_guard<std::mutex> lock(servedMutex);
        const int count = static_cast<int>(served["/cam" + std::to_string(i) + ".bmp"].size());
        EXPECT_NEAR(count, expected, 1) << "Cam " << i << " every " << interval << " s";
    }
    EXPECT_NE(log.find("Cams/Refused 10061:Connection refused"), std::string::npos) << log;

    // Originals: the bytes served, one file per new picture; the unchanged link wrote one. The
    // watch keeps its own state in a hidden folder.
    const auto files = filesUnder(dir.file("archive"));
    for (const std::string& name : files) {
        if (name.starts_with(".kestrix/"))
            continue;
        EXPECT_TRUE(isArchivePictureName(fs::path(name).filename().string())) << name;
        EXPECT_EQ(fs::path(name).extension(), ".bmp");
    }
    const auto cam0 = filesUnder(dir.file("archive/Cams/Cam 0"));
    {
        const std::lock_guard<std::mutex> lock(servedMutex);
        ASSERT_EQ(cam0.size(), served["/cam0.bmp"].size());
        std::vector<std::string> bodies;
        bodies.reserve(cam0.size());
        for (const std::string& name : cam0)
            bodies.push_back(readFile(dir.file("archive/Cams/Cam 0/" + name)));
        std::vector<std::string> expected = served["/cam0.bmp"];
        std::sort(bodies.begin(), bodies.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(bodies, expected);
        EXPECT_GE(served["/same.bmp"].size(), 5u);
    }
    EXPECT_EQ(filesUnder(dir.file("archive/Other/Same")).size(), 1u);
    EXPECT_NE(log.find("Other/Same Duplicate"), std::string::npos);
    // The macro is expanded at each fetch: the time in the address changes.
    std::set<std::string> macroAddresses;
    for (const std::string& request : server.requests())
        if (requestPath(request).rfind("/macro.bmp?t=", 0) == 0)
            macroAddresses.insert(requestPath(request));
    EXPECT_GE(macroAddresses.size(), 4u);
    for (const std::string& address : macroAddresses) {
        const std::string time = address.substr(std::string("/macro.bmp?t=").size());
        EXPECT_TRUE(time.size() == 6 && std::all_of(time.begin(), time.end(), ::isdigit))
            << address;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir.file("archive")))
        EXPECT_FALSE(isAtomicTemporaryName(entry.path().filename().string()));
}

// --json: one object per line with the documented fields; credentials never reach the log.
TEST(WatchLinks, JsonLinesAndShards) {
    ScriptedServer server;
    server.respond([](int i, const std::string& request) {
        return Reply(httpResponse("200 OK",
                                  requestPath(request) == "/x.txt" ? "not a picture" : picture(i)));
    });
    std::string xml = "<ImageAddressXML KSX=\"1.0\">\n";
    for (int i = 0; i < 9; ++i)
        xml += linkItem("L" + std::to_string(i),
                        "http://me:secret@127.0.0.1:" + server.url("/").substr(17) + "l.bmp", 1);
    xml += linkItem("Bad", server.url("/x.txt"), 1) + "</ImageAddressXML>\n";
    TempDir dir("watchlinks");
    writeFile(dir.file("l.klnx"), xml);

    std::set<std::string> seen;
    for (int shard = 0; shard < 3; ++shard) {
        const std::string log = dir.file("log" + std::to_string(shard));
        watchFor("--links " + dir.file("l.klnx") + " --save-dir " + dir.file("a") +
                     " --json --shard " + std::to_string(shard) + "/3",
                 1.5, log);
        const CommandResult parsed =
            runCommand("python3 -c 'import json,sys\nfor l in sys.stdin:\n o=json.loads(l)\n "
                       "print(o[\"link\"], o[\"status\"], o[\"url\"], o.get(\"file\",\"\")!=\"\", "
                       "o.get(\"error\",\"\"), o[\"time\"][-1], o[\"width\"])' < " +
                       log);
        ASSERT_EQ(parsed.status, 0) << readFile(log);
        std::set<std::string> inShard;
        for (const std::string& line : lines(parsed.out)) {
            std::istringstream fields(line);
            std::string link;
            fields >> link;
            inShard.insert(link);
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            const std::string expected = link == "Bad" ? "error" : "new http://127.0.0.1:";
            EXPECT_NE(line.find(expected), std::string::npos) << line;
        }
        for (const std::string& link : inShard)
            EXPECT_TRUE(seen.insert(link).second) << link << " is in two shards";
    }
    EXPECT_EQ(seen.size(), 10u) << "every link in one shard";

    writeFile(dir.file("empty.klnx"), "<ImageAddressXML KSX=\"1.0\"/>");
    for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
             {"--links " + dir.file("empty.klnx") + " --save-dir " + dir.file("a"),
              "No links to watch in " + dir.file("empty.klnx") + "\n"},
             {"--links " + dir.file("l.klnx"), "watch --links FILE needs --save-dir DIR\n"},
         }) {
        const CommandResult r = runCommand(std::string(KESTRIX_CLI) + " watch " + args + " 2>&1");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, message);
    }
    // Values out of range are usage errors, found before anything is watched.
    for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
             {"--shard 3/3", "--shard: takes K/N with 0 <= K < N, not 3/3"},
             {"--max-bytes 5Q", "--max-bytes: Invalid size: 5Q (use a number with K, M or G)"},
             {"--parallel 0", "--parallel: Value 0 not in range 1 to 10000"},
             {"--keep-days -1", "--keep-days: takes a number from 0 to 36500, not -1"},
             {"--timeout 0", "--timeout: Value 0 not in range 1 to 86400"},
             {"--min-rate fast", "--min-rate: Invalid size: fast (use a number with K, M or G)"},
             {"--deadline 0", "--deadline: Value 0 not in range 1 to 86400"}}) {
        const CommandResult r =
            runCommand(std::string(KESTRIX_CLI) + " watch --links " + dir.file("l.klnx") +
                       " --save-dir " + dir.file("never") + " " + args + " 2>&1");
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "kestrix-cli watch: " + message + " (see 'kestrix-cli watch --help')\n");
        EXPECT_FALSE(fs::exists(dir.file("never")));
    }
}

TEST(WatchLinks, StatusPageShowsEveryLinkAndServesOnlyPictures) {
    ScriptedServer server;
    server.respond([](int i, const std::string& request) {
        const bool red = requestPath(request) == "/red.bmp";
        const bool green = requestPath(request) == "/green.bmp";
        Bitmap b = solidBitmap(red || green ? 10 : 230, green ? 230 : 10, red ? 230 : 10, 64, 48);
        b.fillRect({0, 0, 1, 1}, Color{static_cast<uint8_t>(i), 0, 0});
        return Reply(httpResponse("200 OK", writeBmp(b)));
    });
    const int port = closedPort();
    TempDir dir("watchlinks");
    writeFile(
        dir.file("l.klnx"),
        "<ImageAddressXML KSX=\"1.0\">\n" + linkItem("Red", server.url("/red.bmp"), 5) +
            linkItem("Green", server.url("/green.bmp"), 5) +
            linkItem("Blue", server.url("/blue.bmp"), 5) + "<FolderItem FolderName=\"K\xF6ln\">" +
            linkItem("Dom", server.url("/blue.bmp"), 5) + "</FolderItem></ImageAddressXML>\n");
    writeFile(dir.file("secret.txt"), "secret");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string script =
        std::string(KESTRIX_CLI) + " watch --links " + dir.file("l.klnx") + " --save-dir " +
        dir.file("archive") + " --serve " + std::to_string(port) + " > /dev/null 2>&1 & pid=$!; " +
        "sleep 6; curl -s " + base + "/api/status > " + dir.file("status.json") + "; curl -s " +
        base + "/healthz > " + dir.file("healthz") + "; curl -s " + base + "/ > " +
        dir.file("page.html") + "; for p in ../secret.txt %2e%2e/secret.txt " +
        "..%2fsecret.txt /etc/passwd Red Red/ 'Red/..%2f..%2fsecret.txt'; do curl -s -o /dev/null "
        "-w '%{http_code} ' " +
        base + "/pictures/$p; done; chromium --headless=new --no-sandbox --disable-gpu " +
        "--hide-scrollbars --window-size=900,700 --screenshot=" + dir.file("page.png") + " " +
        base + "/ > /dev/null 2>&1; kill -TERM $pid; wait $pid";
    const CommandResult r = runCommand(script);
    EXPECT_EQ(r.out, "404 404 404 404 404 404 404 ");
    const std::string status = readFile(dir.file("status.json"));
    EXPECT_EQ(readFile(dir.file("healthz")), "ok\n");
    // A folder name that is not UTF-8 (a raw Latin-1 byte in a file that names no encoding) still
    // gives valid JSON.
    const CommandResult parsed = runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))' " + dir.file("status.json"));
    EXPECT_EQ(parsed.status, 0) << status;
    for (const char* name : {"Red", "Green", "Blue"}) {
        EXPECT_NE(status.find(std::string("{\"link\":\"") + name + "\""), std::string::npos)
            << status;
    }
    const size_t latest = status.find("\"latest\":\"Red/");
    ASSERT_NE(latest, std::string::npos) << status;
    const size_t nameStart = latest + std::string("\"latest\":\"Red/").size();
    EXPECT_TRUE(
        isArchivePictureName(status.substr(nameStart, status.find('"', nameStart) - nameStart)))
        << status;
    const std::string page = readFile(dir.file("page.html"));
    EXPECT_NE(page.find("<img src=\"/pictures/Red/"), std::string::npos) << page;
    EXPECT_EQ(page.find("src=\"http"), std::string::npos) << "no external assets";
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);

    // In a real browser every link's picture shows: its colour covers a thumbnail's area.
    Bitmap shot;
    ASSERT_TRUE(fs::exists(dir.file("page.png"))) << "chromium made no screenshot";
    decodeImage(readFile(dir.file("page.png")), "page.png", shot, nullptr);
    int red = 0, green = 0, blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const Color c = shot.pixel(x, y);
            red += c.r > 200 && c.g < 40 && c.b < 40;
            green += c.g > 200 && c.r < 40 && c.b < 40;
            blue += c.b > 200 && c.r < 40 && c.g < 40;
        }
    EXPECT_GT(red, 5000);
    EXPECT_GT(green, 5000);
    EXPECT_GT(blue, 5000);
}

// An error page is not archived even when its body is a picture, and the log says what
// happened: the status line, or the silence that ended a transfer.
TEST(WatchLinks, ErrorStatusesAndSilenceAreReportedNotArchived) {
    ScriptedServer server;
    server.respond([](int i, const std::string& request) {
        const std::string path = requestPath(request);
        if (path == "/offline.bmp")
            return Reply(httpResponse("404 Not Found", picture(i)));
        if (path == "/broken.bmp")
            return Reply(httpResponse("500 Internal Server Error", "<html>oops</html>"));
        return Reply(httpResponse("200 OK", picture(i)));
    });
    SilentPort silent;
    const std::string xml =
        "<ImageAddressXML KSX=\"1.0\">\n" + linkItem("Offline", server.url("/offline.bmp"), 1) +
        linkItem("Broken", server.url("/broken.bmp"), 1) +
        linkItem("Silent", "http://127.0.0.1:" + std::to_string(silent.port()) + "/s.bmp", 1) +
        linkItem("Good", server.url("/good.bmp"), 1) + "</ImageAddressXML>\n";
    TempDir dir("watchlinks");
    writeFile(dir.file("l.klnx"), xml);
    const std::string log = dir.file("log");
    watchFor("--links " + dir.file("l.klnx") + " --save-dir " + dir.file("a") +
                 " --json --timeout 1",
             2.8, log);
    const CommandResult parsed = runCommand(
        "python3 -c 'import json,sys\nfor l in sys.stdin:\n o=json.loads(l)\n "
        "print(o[\"link\"] + \"|\" + o[\"status\"] + \"|\" + o.get(\"error\",\"\"))' < " +
        log);
    ASSERT_EQ(parsed.status, 0) << readFile(log);
    std::map<std::string, std::set<std::string>> outcomes;
    for (const std::string& line : lines(parsed.out)) {
        const size_t bar = line.find('|');
        outcomes[line.substr(0, bar)].insert(line.substr(bar + 1));
    }
    EXPECT_EQ(outcomes["Offline"], std::set<std::string>{"error|HTTP 404 Not Found"});
    EXPECT_EQ(outcomes["Broken"], std::set<std::string>{"error|HTTP 500 Internal Server Error"});
    EXPECT_EQ(outcomes["Silent"], std::set<std::string>{"error|Timed out after 1 s without data"});
    EXPECT_TRUE(outcomes["Good"].count("new|")) << readFile(log);
    EXPECT_FALSE(fs::exists(dir.file("a/Offline")));
    EXPECT_FALSE(fs::exists(dir.file("a/Broken")));
}
