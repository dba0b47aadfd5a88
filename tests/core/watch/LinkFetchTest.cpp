// One fetch of a watched link against a scripted server: what counts as a new original, what an
// error says, and that a client shared by many links keeps each link's memory apart.
#include "core/watch/LinkFetch.h"

#include "core/image/BmpCodec.h"
#include "core/image/ImageFile.h"
#include "support/ImageBuilders.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace kestrix;
using namespace kestrix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

WatchedLink linkTo(const std::string& address, const std::string& directory = "Cam") {
    WatchedLink link;
    link.name = directory;
    link.path = directory;
    link.directory = directory;
    link.address = address;
    link.interval = 1;
    return link;
}

// Three frames of 4 x 2, the last one's colour chosen by `last`.
std::string threeFrameGif(uint8_t last) {
    GifBuilder gif(4, 2, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    gif.pixels(0, 0, 4, 2, std::vector<uint8_t>(8, 1));
    gif.pixels(0, 0, 2, 1, {2, 2});
    gif.pixels(2, 1, 2, 1, {last, last});
    return gif.done();
}

// The same picture in other bytes: a BMP whose reserved header field differs.
std::string sameBmpOtherBytes(const std::string& bmp) {
    std::string other = bmp;
    other[6] = 'K';
    return other;
}

struct Fetching {
    TempDir dir{"linkfetch"};
    ScriptedServer server;
    HttpClient client;
    LinkFetchSettings settings;
    std::atomic<bool> stop{false};

    Fetching() {
        applyImageFetchSettings(client);
        settings.saveDir = dir.path();
    }
    LinkFetchResult fetch(LinkFetcher& fetcher) { return fetcher.fetch(client, settings, stop); }
};

} // namespace

// Originals are compared as stored: other bytes of the same pixels are a new picture, and a GIF
// is new when any frame changes, not only the first.
TEST(LinkFetch, NewOriginalsAreTheOnesThatWouldStoreSomethingElse) {
    Fetching f;
    const std::string bmp = writeBmp(solidBitmap(10, 20, 30, 8, 6));
    const struct {
        std::string body;
        FetchStatus status;
    } steps[] = {
        {bmp, FetchStatus::New},
        {bmp, FetchStatus::Duplicate},
        {sameBmpOtherBytes(bmp), FetchStatus::New},
        {threeFrameGif(1), FetchStatus::New},
        {threeFrameGif(3), FetchStatus::New},
        {threeFrameGif(3), FetchStatus::Duplicate},
    };
    for (const auto& step : steps)
        f.server.queue(httpResponse("200 OK", step.body));
    LinkFetcher fetcher(linkTo(f.server.url("/cam")));
    std::vector<std::string> archived;
    for (const auto& step : steps) {
        const LinkFetchResult r = f.fetch(fetcher);
        EXPECT_EQ(r.status, step.status) << r.error;
        EXPECT_EQ(r.bytes, static_cast<int64_t>(step.body.size()));
        if (r.status == FetchStatus::New) {
            EXPECT_EQ(readFile(r.file), step.body);
            archived.push_back(fs::path(r.file).extension().string());
        }
    }
    EXPECT_EQ(archived, (std::vector<std::string>{".bmp", ".bmp", ".gif", ".gif"}));
    EXPECT_EQ(*fetcher.lastDigest(), originalDigest(threeFrameGif(3), "x.gif"));
}

TEST(LinkFetch, ErrorsSayWhatHappenedAndCountOnlyThisFetchsBytes) {
    Fetching f;
    const std::string page(1234, 'x');
    const std::string offline = writeBmp(greyBitmap(1, 4, 4));
    f.server.queue(httpResponse("200 OK", writeBmp(greyBitmap(9, 4, 4))));
    f.server.queue(httpResponse("200 OK", "<html>" + page.substr(6) + "</html>",
                                {"Content-Type: text/html; charset=utf-8"}));
    f.server.queue(httpResponse("200 OK", "short"));
    f.server.queue(httpResponse("403 Forbidden", offline));
    f.server.queue(
        Reply(httpResponse("200 OK", std::string(4000, 'a'), {"Content-Length: 9000000"}))
            .drip(1000, 200)
            .thenStall());
    LinkFetcher fetcher(linkTo(f.server.url("/cam.jpg")));
    EXPECT_EQ(f.fetch(fetcher).status, FetchStatus::New);
    const struct {
        std::string error;
        int64_t bytes;
    } expected[] = {
        {"Not a picture (text/html; charset=utf-8, 1,241 bytes)", 1241},
        {"Not a picture (no type, 5 bytes)", 5},
        {"HTTP 403 Forbidden", static_cast<int64_t>(offline.size())},
        {"Gave up after 1 s (4000 of 9000000 bytes)", 4000},
    };
    f.settings.deadline = 1s;
    for (const auto& e : expected) {
        const LinkFetchResult r = f.fetch(fetcher);
        EXPECT_EQ(r.status, FetchStatus::Error);
        EXPECT_EQ(r.error, e.error);
        EXPECT_EQ(r.bytes, e.bytes) << e.error;
    }
    // Nobody listening: no bytes, not the last transfer's.
    LinkFetcher refused(linkTo("http://127.0.0.1:" + std::to_string(closedPort()) + "/x.jpg"));
    const LinkFetchResult r = f.fetch(refused);
    EXPECT_EQ(r.error, "10061:Connection refused");
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(fs::exists(f.dir.file("Cam")) ? 1 : 0, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.file("Cam")), fs::directory_iterator{}),
              1);
}

// One client fetches for many links: a cookie a redirect set, the validators of conditional
// requests and credentials stay with the link they belong to.
TEST(LinkFetch, AClientSharedByLinksKeepsEachLinksMemoryApart) {
    Fetching f;
    f.settings.connection.conditional = true;
    const std::string bmp = writeBmp(greyBitmap(50, 4, 4));
    const std::string port = std::to_string(f.server.port());
    const std::string moved = "Location: /a2";
    f.server.queue(httpResponse("302 Found", "", {moved, "Set-Cookie: session=A"}));
    f.server.queue(httpResponse("200 OK", bmp, {"ETag: \"a-1\""}));
    f.server.queue(httpResponse("200 OK", bmp));
    f.server.queue(httpResponse("302 Found", "", {moved}));
    f.server.queue(httpResponse("304 Not Modified"));
    f.server.queue(httpResponse("200 OK", bmp));
    LinkFetcher a(linkTo("http://me:secret@127.0.0.1:" + port + "/a", "A"));
    LinkFetcher b(linkTo(f.server.url("/b"), "B"));
    EXPECT_EQ(f.fetch(a).status, FetchStatus::New);
    EXPECT_EQ(f.fetch(b).status, FetchStatus::New);
    EXPECT_EQ(f.fetch(a).status, FetchStatus::Duplicate);
    EXPECT_EQ(f.fetch(b).status, FetchStatus::Duplicate);
    const auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 6u);
    const auto has = [](const std::string& request, const std::string& line) {
        return request.find("\r\n" + line + "\r\n") != std::string::npos;
    };
    const std::string cookie = "Cookie: session=A";
    EXPECT_TRUE(has(requests[1], cookie));
    EXPECT_FALSE(has(requests[2], cookie)) << requests[2];
    EXPECT_EQ(requests[2].find("Authorization"), std::string::npos) << requests[2];
    EXPECT_TRUE(has(requests[3], cookie));
    EXPECT_NE(requests[3].find("Authorization: Basic"), std::string::npos) << requests[3];
    EXPECT_TRUE(has(requests[4], "If-None-Match: \"a-1\"")) << requests[4];
    EXPECT_FALSE(has(requests[5], cookie)) << requests[5];
    EXPECT_EQ(requests[5].find("If-None-Match"), std::string::npos) << requests[5];
}

// A link fetched every few seconds keeps its MJPEG stream open: the first fetch finds out it is
// a stream, the next ones take the newest part, a repeat when none came, and a lost stream is an
// error, then opened anew.
TEST(LinkFetch, KeptStreamsGiveTheNewestPicture) {
    Fetching f;
    f.settings.keepStreams = true;
    f.settings.timeout = std::chrono::seconds(5);
    const auto jpegOf = [](uint8_t grey) {
        TempDir tmp("kept");
        saveImageFile(greyBitmap(grey, 16, 8), tmp.file("p.jpg"));
        return readFile(tmp.file("p.jpg"));
    };
    const auto part = [](const std::string& jpeg) {
        return "--k\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
               "\r\n\r\n" + jpeg + "\r\n";
    };
    const std::string header =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=k\r\n\r\n";
    const std::string a = jpegOf(30), b = jpegOf(200);
    // The first fetch is an ordinary one; the second opens the stream, which sends one part at
    // once and another 700 ms later, then nothing.
    f.server.queue(Reply(header + part(a)).thenStall());
    f.server.queue(
        Reply(header + part(a) + part(b)).drip(header.size() + part(a).size(), 700).thenStall());
    LinkFetcher fetcher(linkTo(f.server.url("/stream")));
    std::vector<FetchStatus> statuses;
    for (int i = 0; i < 4; ++i) {
        const LinkFetchResult r = f.fetch(fetcher);
        EXPECT_TRUE(r.error.empty()) << r.error;
        statuses.push_back(r.status);
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 1 ? 900 : 50));
    }
    EXPECT_EQ(statuses, (std::vector<FetchStatus>{FetchStatus::New, FetchStatus::Duplicate,
                                                  FetchStatus::New, FetchStatus::Duplicate}));
    EXPECT_EQ(f.server.requests().size(), 2u) << "the stream stayed open";
}
