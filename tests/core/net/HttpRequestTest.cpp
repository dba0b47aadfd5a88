// The request side of the HTTP client: address parsing, the request header and its bytes on the
// wire.
#include "NetTestSupport.h"
#include "core/net/HeaderLines.h"
#include "core/util/Text.h"
#include "support/ScriptedServer.h"

using namespace kestrix;
using namespace kestrix::test;

namespace {

const std::string kAccept1 = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff";
const std::string kAccept2 =
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript";
const std::string kUserAgent = "User-Agent:  Mozilla/3.0 (compatible; Indy Library)";
const std::string kContentType = "Content-type: application/x-www-form-urlencoded";

std::string firstLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

} // namespace

TEST(HttpRequest, SendsTheProgramsSixLinesByteForByte) {
    ScriptedServer server;
    server.queue(httpResponse("200 OK", "jpeg"));
    HttpClient client;
    applyImageFetchSettings(client);
    client.get(server.url("/cam/now.jpg"));
    ASSERT_EQ(server.requests().size(), 1u);
    // The Host line names the port, which is not 80 here.
    EXPECT_EQ(server.requests()[0],
              "GET /cam/now.jpg HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\n" + kAccept1 + "\r\n" + kAccept2 + "\r\n" + kUserAgent + "\r\n" +
                  kContentType + "\r\n\r\n");
    EXPECT_EQ(client.body(), "jpeg");
}

TEST(HttpRequest, RequestLineFollowsTheAddress) {
    ScriptedServer server;
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::string longPath = "/" + std::string(299, 'p');
    struct Case {
        std::string address;
        std::string requestLine;
    } cases[] = {
        {"http://" + hostPort, "GET / HTTP/1.0"},
        {"http://" + hostPort + "/", "GET / HTTP/1.0"},
        {hostPort + "/a/b.jpg", "GET /a/b.jpg HTTP/1.0"},
        {"HTTP://" + hostPort + "/x?y=1&z", "GET /x?y=1&z HTTP/1.0"},
        {"ftp://" + hostPort + "/f.gif", "GET /f.gif HTTP/1.0"},
        {"http://" + hostPort + "/a b.jpg", "GET /a b.jpg HTTP/1.0"},
        {"http://" + hostPort + longPath, "GET " + longPath.substr(0, 256) + " HTTP/1.0"},
        // No scheme and no port: the port of the previous request, here the server's.
        {"127.0.0.1/reuse.jpg", "GET /reuse.jpg HTTP/1.0"},
        // A leading "/" keeps the previous host as well.
        {"/same.jpg", "GET /same.jpg HTTP/1.0"},
    };
    HttpClient client;
    applyImageFetchSettings(client);
    for (size_t i = 0; i < std::size(cases); ++i) {
        server.queue(httpResponse("200 OK", std::to_string(i)));
        client.get(cases[i].address);
        ASSERT_EQ(server.requests().size(), i + 1) << cases[i].address;
        EXPECT_EQ(firstLine(server.requests()[i]), cases[i].requestLine) << cases[i].address;
        EXPECT_NE(server.requests()[i].find("\r\nHost: " + hostPort + "\r\n"), std::string::npos);
        EXPECT_EQ(client.body(), std::to_string(i));
    }
}

TEST(HttpRequest, ParseAddressSetsHostPortAndPath) {
    struct Case {
        std::string address;
        std::string host, path, url;
        int port;
    } cases[] = {
        {"www.x.org/cam.jpg", "www.x.org", "/cam.jpg", "www.x.org/cam.jpg", 80},
        {"http://h", "h", "/", "http://h/", 80},
        {"http://h:8080/x", "h", "/x", "http://h:8080/x", 8080},
        {"h:81", "h", "/", "h:81/", 81},
        {"ftp://h/f", "h", "/f", "ftp://h/f", 21},
        {"GOPHER://h/g", "h", "/g", "GOPHER://h/g", 70},
        {"news://h/n", "h", "/n", "news://h/n", 80},
        {"http://h:0x50/x", "h", "/x", "http://h:0x50/x", 80},
        {"/x", "", "/x", "/x", 80},
        {"http://h/" + std::string(300, 'q'), "h", "/" + std::string(255, 'q'),
         "http://h/" + std::string(300, 'q'), 80},
    };
    for (const auto& c : cases) {
        HttpClient client;
        client.setURL(c.address);
        client.parseAddress();
        EXPECT_EQ(client.host(), c.host) << c.address;
        EXPECT_EQ(client.port(), c.port) << c.address;
        EXPECT_EQ(client.path(), c.path) << c.address;
        EXPECT_EQ(client.url(), c.url) << c.address;
    }
}

TEST(HttpRequest, AddressWithoutSchemeOrHostKeepsThePreviousOnes) {
    HttpClient client;
    client.setURL("http://old:8080/a");
    client.parseAddress();
    struct Case {
        std::string address, host;
        int port;
    } cases[] = {{"/b", "old", 8080}, {"new/c", "new", 8080}, {"http://new/d", "new", 80}};
    for (const auto& c : cases) {
        client.setURL(c.address);
        client.parseAddress();
        EXPECT_EQ(client.host(), c.host) << c.address;
        EXPECT_EQ(client.port(), c.port) << c.address;
    }
}

TEST(HttpRequest, BadAddressesFailWithoutConnecting) {
    ScriptedServer server;
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string address, text;
        ErrorKind kind;
    } cases[] = {
        {"", "Empty URL", ErrorKind::General},
        {"https://127.0.0.1:" + port + "/", "HTTP Secure Socket is not supported",
         ErrorKind::General},
        {"http://127.0.0.1:80a/", "'80a' is not a valid integer value", ErrorKind::Conversion},
        {"http://127.0.0.1:" + port + "/a\r\nX-Injected: 1", "Invalid character in URL",
         ErrorKind::General},
        {"http://127.0.0.1:70000/", "10049:Can't assign requested address", ErrorKind::Socket},
    };
    HttpClient client;
    applyImageFetchSettings(client);
    for (const auto& c : cases) {
        Failure f = failureOf([&] { client.get(c.address); });
        EXPECT_EQ(f.text, c.text) << c.address;
        EXPECT_EQ(f.kind, c.kind) << c.address;
        EXPECT_FALSE(client.connected());
    }
    // The one connection the server ever sees is this good request's.
    server.queue(httpResponse("200 OK", "ok"));
    client.get(server.url("/good"));
    EXPECT_EQ(client.body(), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(firstLine(server.requests()[0]), "GET /good HTTP/1.0");
}

TEST(HttpRequest, HeaderInfoAddsItsLinesInOrder) {
    HttpClient client;
    applyImageFetchSettings(client);
    HeaderInfo& info = client.headerInfo();
    info.localProgram = "me@example.org";
    info.cookie = "id=7";
    info.referer = "http://ref/";
    info.userId = "Aladdin";
    info.password = "open sesame";
    client.setURL("http://cam/x.jpg");
    client.parseAddress();
    client.buildHeader();
    std::vector<std::string> expected = {"GET /x.jpg HTTP/1.0",
                                         "Host: cam",
                                         kAccept1,
                                         kAccept2,
                                         kUserAgent,
                                         "From: me@example.org",
                                         "Cookie: id=7",
                                         "Referer: http://ref/",
                                         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
                                         kContentType};
    EXPECT_EQ(client.requestHeader().lines(), expected);

    // Credentials go out only as a pair.
    info.password.clear();
    client.buildHeader();
    EXPECT_EQ(client.requestHeader().indexOfName("Authorization"), -1);
}

TEST(HttpRequest, ProxyGetsTheWholeAddress) {
    ScriptedServer proxy;
    proxy.queue(httpResponse("200 OK", "via proxy"));
    HttpClient client;
    applyImageFetchSettings(client);
    client.setProxy("127.0.0.1");
    client.setProxyPort(proxy.port());
    // The camera's name is never looked up: the proxy's is.
    client.get("http://cam.invalid/x.jpg");
    EXPECT_EQ(client.body(), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0],
              "GET http://cam.invalid/x.jpg HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
              "Host: cam.invalid\r\n" +
                  kAccept1 + "\r\n" + kAccept2 + "\r\n" + kUserAgent + "\r\n" + kContentType +
                  "\r\n\r\n");
}

TEST(HttpRequest, OversizedRequestHeaderIsRefused) {
    ScriptedServer server;
    HttpClient client;
    applyImageFetchSettings(client);
    client.headerInfo().referer = std::string(70000, 'r');
    Failure f = failureOf([&] { client.get(server.url("/x")); });
    EXPECT_EQ(f.text, "Request header too long");
    EXPECT_FALSE(client.connected());
}

TEST(HeaderLines, SetHeaderReplacesInPlaceAppendsAndRemoves) {
    HeaderLines list;
    list.add("GET /a:b HTTP/1.0");
    list.add("Host: a");
    list.add("no colon here");
    list.setHeader("HOST", "b");
    list.setHeader("Cookie", "c=1");
    list.setHeader("cookie", "c=2");
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"GET /a:b HTTP/1.0", "HOST: b",
                                                      "no colon here", "cookie: c=2"}));
    list.setHeader("Host", "");
    list.setHeader("Absent", "");
    EXPECT_EQ(list.text(), "GET /a:b HTTP/1.0\r\nno colon here\r\ncookie: c=2\r\n");
    EXPECT_EQ(list.indexOfName("no colon here"), -1);
}

TEST(HttpRequest, CredentialsUseBase64WithPadding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe", "//4="}};
    for (const auto& c : cases)
        EXPECT_EQ(encodeBase64(c.in), c.out) << c.in;
}

// A line break in anything the client sends would add header lines of the sender's choosing:
// such values are refused before a connection is opened.
TEST(HttpRequest, ControlCharactersInSentValuesAreRefusedBeforeSending) {
    ScriptedServer server;
    const std::string address = server.url("/x.jpg");
    const std::string authority = address.substr(7, address.find('/', 7) - 7);
    struct Case {
        std::string userAgent, address, error;
    } cases[] = {
        {"x\r\nX-Injected: 1", address,
         "The User-Agent contains a control character (such as a line break)"},
        {"tab\there", address,
         "The User-Agent contains a control character (such as a line break)"},
        {"", "http://me:a%0D%0AX-Injected:%201@" + authority + "/x.jpg",
         "The user name or password contains a control character (such as a line break)"},
        {"", "http://me%0a:pw@" + authority + "/x.jpg",
         "The user name or password contains a control character (such as a line break)"},
        {"", address.substr(0, address.size() - 4) + "\r\nX-Injected: 1",
         "Invalid character in URL"},
    };
    for (const auto& c : cases) {
        HttpClient client;
        applyImageFetchSettings(client);
        if (!c.userAgent.empty())
            client.headerInfo().localMailAddress = c.userAgent;
        EXPECT_EQ(failureOf([&] { client.get(c.address); }).text, c.error) << c.address;
        EXPECT_FALSE(client.connected());
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

// A user or a password alone in the address is sent as other clients send it; set by the program,
// both are needed as before.
TEST(HttpRequest, AUserOrAPasswordAloneInTheAddressIsSent) {
    ScriptedServer server;
    const std::string address = server.url("/x.jpg");
    const std::string authority = address.substr(7, address.find('/', 7) - 7);
    struct Case {
        std::string userInfo, authorization;
    } cases[] = {
        {"cam@", "Basic " + encodeBase64("cam:")},
        {"cam:@", "Basic " + encodeBase64("cam:")},
        {":pw@", "Basic " + encodeBase64(":pw")},
        {"@", ""},
        {"", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        server.queue(httpResponse("200 OK", "x"));
        HttpClient client;
        applyImageFetchSettings(client);
        client.get("http://" + cases[i].userInfo + authority + "/x.jpg");
        ASSERT_TRUE(server.waitForRequests(i + 1));
        EXPECT_EQ(requestField(server.requests()[i], "Authorization"), cases[i].authorization)
            << cases[i].userInfo;
    }
    server.queue(httpResponse("200 OK", "x"));
    HttpClient client;
    applyImageFetchSettings(client);
    client.headerInfo().userId = "cam";
    client.get(address);
    ASSERT_TRUE(server.waitForRequests(std::size(cases) + 1));
    EXPECT_EQ(requestField(server.requests().back(), "Authorization"), "");
}

TEST(Fingerprints, AsUsersWriteThem) {
    const std::string a(64, 'a'),
        b = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string colons;
    for (size_t i = 0; i < b.size(); i += 2)
        colons += (i ? ":" : "") + b.substr(i, 2);
    std::string spaced;
    for (size_t i = 0; i < b.size(); i += 2)
        spaced += (i ? " " : "") + b.substr(i, 2);
    EXPECT_EQ(parseFingerprints(""), std::vector<std::string>{});
    EXPECT_EQ(parseFingerprints(toUpperAscii(a) + " " + colons), (std::vector<std::string>{a, b}));
    EXPECT_EQ(parseFingerprints(spaced + "\n" + a + ","), (std::vector<std::string>{b, a}));
    // What `openssl x509 -noout -fingerprint -sha256` prints, one certificate or several.
    EXPECT_EQ(parseFingerprints("sha256 Fingerprint=" + toUpperAscii(colons)),
              std::vector<std::string>{b});
    EXPECT_EQ(parseFingerprints("SHA256 Fingerprint=" + colons + "\nsha256 Fingerprint=" + a),
              (std::vector<std::string>{b, a}));
    for (const std::string& bad :
         {std::string("abc"), a + "ff", a.substr(2) + "zz", a + " x", "md5 Fingerprint=" + a})
        EXPECT_THROW(parseFingerprints(bad), Error) << bad;
}
