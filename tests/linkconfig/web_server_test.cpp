// The HTTP server and the settings API, against the real program on loopback.
#include "linkconfig_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

// RVX_BUILD_DIR decides where the served pages are read from for comparison. Without it the path
// is relative to the current directory, so the tests must then start in the build directory.
std::string webRoot() {
    const char* build = std::getenv("RVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/resources/webpages";
}

// Returns the raw text between the first opening tag of that name and the next closing one, with
// escapes left as sent. For an empty IPS element at position 0, from is 0 + 3 + 2 = 5 and the
// closing tag is also found at 5, so the result is empty; an absent tag gives "(missing)", which
// keeps the two cases apart. If the closing tag is absent, the length is huge and substr stops at
// the end of the text.
std::string element(const std::string& xml, const std::string& name) {
    const std::size_t start = xml.find("<" + name + ">");
    if (start == std::string::npos) return "(missing)";
    const std::size_t from = start + name.size() + 2;
    return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own home directory
// and its own server process, and no settings carry over.
class WebServer : public testing::Test {
protected:
    // Must stay declared before linkconfig: members are built in this order and destroyed in
    // reverse, so the directory exists when the process starts and outlives it.
    TemporaryDirectory home;
    LinkconfigProcess linkconfig{home.path()};
    int port() const { return linkconfig.port(); }
    // Several tests take the absence of this file as proof that nothing was saved, so they must
    // not post valid settings before that check.
    std::string currentFile() const { return home.path() + "/.rvx/rvx-config.v1.json"; }
};

}  // namespace

TEST_F(WebServer, GetSettingsGivesTheDefaultDocument) {
    const HttpResponse reply = httpGet(port(), "/getsettings.xml");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.at("content-type"), "text/xml");
    // The length is compared with the bytes that arrived, so a header that disagrees with the
    // document fails here even if the text is right.
    EXPECT_EQ(reply.headers.at("content-length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.body,
              "<RVX_ACCESS>\n\t<IPS></IPS>\n\t<DISCOVERY></DISCOVERY>\n\t<MACHINENAME></MACHINENAME>\n"
              "\t<SENDGROUPS>public</SENDGROUPS>\n\t<RECVGROUPS>public</RECVGROUPS>\n"
              "\t<MCASTSENDENABLE>0</MCASTSENDENABLE>\n\t<MCASTPREFIX>239.255.0.0</MCASTPREFIX>\n"
              "\t<MCASTMASK>255.255.0.0</MCASTMASK>\n\t<MCASTTTL>1</MCASTTTL>\n\t<MCASTRECVENABLE>1</MCASTRECVENABLE>\n"
              "\t<MCASTRECVSUBNETS></MCASTRECVSUBNETS>\n\t<UNICASTSENDENABLE>1</UNICASTSENDENABLE>\n"
              "\t<UNICASTRECVENABLE>1</UNICASTRECVENABLE>\n\t<TCPSENDENABLE>1</TCPSENDENABLE>\n"
              "\t<TCPRECVENABLE>1</TCPRECVENABLE>\n\t<RUDPSENDENABLE>1</RUDPSENDENABLE>\n"
              "\t<RUDPRECVENABLE>1</RUDPRECVENABLE>\n\t<ALLOWEDNICS></ALLOWEDNICS>\n\t<CODECMODE>auto</CODECMODE>\n"
              "\t<CODECQUALITY>100</CODECQUALITY>\n</RVX_ACCESS>\n");
}

TEST_F(WebServer, PostWithOnlyAMachineNameSetsTheRest) {
    // The element is posted bare, without the RVX_ACCESS element around it, and is still accepted.
    ASSERT_EQ(httpPost(port(), "/setsettings.xml", "<MACHINENAME>edit bay</MACHINENAME>").status, 200);
    const std::string xml = httpGet(port(), "/getsettings.xml").body;
    EXPECT_EQ(element(xml, "MACHINENAME"), "edit bay");
    EXPECT_EQ(element(xml, "SENDGROUPS"), "public") << "missing texts stay";
    EXPECT_EQ(element(xml, "MCASTPREFIX"), "239.255.0.0");
    EXPECT_EQ(element(xml, "CODECQUALITY"), "100");
    // A number missing from the post does not keep its old value as a text does: the time to live
    // was 1 by default and is now shown as -1, and so are the eight switches below.
    EXPECT_EQ(element(xml, "MCASTTTL"), "-1");
    for (const char* name : {"MCASTSENDENABLE", "MCASTRECVENABLE", "UNICASTSENDENABLE", "UNICASTRECVENABLE",
                             "TCPSENDENABLE", "TCPRECVENABLE", "RUDPSENDENABLE", "RUDPRECVENABLE"})
        EXPECT_EQ(element(xml, name), "-1") << name;

    // The file does not mirror the served document: the space is gone from the machine name, and
    // the values shown as -1 are stored as usable ones, true for the switch and 1 for the time to
    // live.
    const nlohmann::json saved = nlohmann::json::parse(readWholeFile(currentFile()));
    EXPECT_EQ(saved["rvx"]["machinename"], "editbay");
    EXPECT_EQ(saved["rvx"]["multicast"]["send"]["enable"], true);
    EXPECT_EQ(saved["rvx"]["multicast"]["send"]["ttl"], 1);
    // A save writes the same bytes to two places under the home directory, and both copies must
    // stay identical.
    EXPECT_EQ(readWholeFile(currentFile()), readWholeFile(home.path() + "/.korvane/rvx-config.v1.json"));
}

TEST_F(WebServer, BodiesArriveWhateverTheHeaderCaseAndHowTheyAreSplit) {
    // The first half covers the header name in lower case, with head and body handed over as one
    // request.
    const std::string body = "<RVX_ACCESS><MACHINENAME>lower</MACHINENAME></RVX_ACCESS>";
    sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME"), "lower");

    // The body comes after the head in small pieces.
    const int socket = connectToLoopback(port());
    const std::string second = "<RVX_ACCESS><MACHINENAME>pieces</MACHINENAME></RVX_ACCESS>";
    const std::string head = "POST /setsettings.xml HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                             std::to_string(second.size()) + "\r\n\r\n";
    // A short send would leave the head incomplete and make the rest of the test meaningless, so
    // this one is an assertion that stops it.
    ASSERT_EQ(::send(socket, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // The 58 bytes of the body go out as eight pieces of 7 and a last one of 2; the min keeps that
    // last send from reading past the end of the string.
    for (std::size_t i = 0; i < second.size(); i += 7) {
        // The pause makes it likely that each piece reaches the server on its own, since sends in
        // quick succession may be joined by TCP.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(socket, second.data() + i, std::min<std::size_t>(7, second.size() - i), 0);
    }
    char reply[512];
    // Waiting for the reply also puts the steps in order: the settings are asked for only after
    // the server has answered the post.
    EXPECT_GT(::read(socket, reply, sizeof reply), 0);
    ::close(socket);
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME"), "pieces");
}

TEST_F(WebServer, PostsWithoutADocumentChangeNothing) {
    // Success is reported for a body without any element and, below, for a post that has neither a
    // length nor a body.
    EXPECT_EQ(httpPost(port(), "/setsettings.xml", "no markup at all").status, 200);
    EXPECT_EQ(sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 200);
    EXPECT_FALSE(pathExists(currentFile()));
    // A post that is taken turns a missing time to live into -1, so the default 1 shows that
    // neither request touched the settings in memory.
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MCASTTTL"), "1");
}

TEST_F(WebServer, AHeadOverTheLimitIsRefusedAndAHeadWithinItAnswered) {
    // The two paddings put the head on either side of the limit: 3000 bytes pass and 6000 do not.
    // The query string shows that the path alone selects the ping route.
    const HttpResponse within = httpGet(port(), "/ping.xml?check=1", "X-Padding: " + std::string(3000, 'p') + "\r\n");
    EXPECT_EQ(within.status, 200);
    EXPECT_EQ(within.headers.at("content-type"), "text/xml");
    EXPECT_EQ(within.body, "");
    const HttpResponse over = httpGet(port(), "/ping.xml?check=1", "X-Padding: " + std::string(6000, 'p') + "\r\n");
    EXPECT_EQ(over.status, 431);
    // Refusing the head must cost only that request, not the process.
    EXPECT_TRUE(linkconfig.running());
}

TEST_F(WebServer, StaticFilesContentTypesAndCaching) {
    HttpResponse reply = httpGet(port(), "/");
    EXPECT_EQ(reply.headers.at("content-type"), "text/html");
    // The start page carries no caching header, while the picture below may be kept for an hour.
    // The header is counted here because at() would throw on an absent one.
    EXPECT_EQ(reply.headers.count("cache-control"), 0u);
    EXPECT_EQ(reply.body, readWholeFile(webRoot() + "/index.html"));

    reply = httpGet(port(), "/linkconfig.png");
    EXPECT_EQ(reply.headers.at("content-type"), "image/png");
    EXPECT_EQ(reply.headers.at("cache-control"), "max-age=3600");
    EXPECT_EQ(reply.body, readWholeFile(webRoot() + "/linkconfig.png"));

    const std::pair<const char*, const char*> types[] = {
        {"/linkconfig.css", "text/css"}, {"/linkconfig.js", "text/javascript"}, {"/defaults.json", "text/html"},
        // The type comes from a file's own name: a path that names no file gets none of its ending.
        {"/missing.txt", "text/html"},   {"/missing.gif", "text/html"},         {"/missing.zip", "text/html"},
    };
    for (const auto& [target, type] : types) {
        reply = httpGet(port(), target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.headers.at("content-type"), type) << target;
    }
    EXPECT_EQ(httpGet(port(), "/missing.txt").body, "") << "a missing file gives an empty body";
    // Dot segments are resolved before the file is looked up, so this path comes down to
    // /linkconfig.css.
    EXPECT_EQ(httpGet(port(), "/./sub/../linkconfig.css").body, readWholeFile(webRoot() + "/linkconfig.css"));
}

TEST_F(WebServer, DotSegmentsNeverLeaveTheWebRoot) {
    // The settings file of this HOME sits outside the web root; so do the build's own files.
    ASSERT_EQ(httpPost(port(), "/setsettings.xml", "<MACHINENAME>secret</MACHINENAME>").status, 200);
    // The web root lies two levels below the build directory, so two climbing segments would reach
    // bin/linkconfig. The others try the same with %2e for the dot and %2f for the slash, climb to
    // the file system's root, or go back down into the web root before climbing out again.
    const std::string targets[] = {
        "/../../bin/linkconfig",         "/%2e%2e/%2E%2E/bin/linkconfig", "/..%2f..%2fbin/linkconfig",
        "/../../../../../../etc/passwd", "/%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        "/../../resources/webpages/../../CMakeCache.txt",
    };
    for (const std::string& target : targets) {
        const HttpResponse reply = httpGet(port(), target);
        EXPECT_EQ(reply.status, 200) << target;
        // The status is 200 here as for any missing file, so the empty body is what tells that no
        // content came out.
        EXPECT_EQ(reply.body, "") << target;
    }
    // A route name behind climbing segments is still the route.
    EXPECT_NE(httpGet(port(), "/../../getsettings.xml").body.find("<MACHINENAME>secret</MACHINENAME>"), std::string::npos);
}

TEST_F(WebServer, ASecondInstanceReportsTheBusyPortAndKeepsRunning) {
    TemporaryDirectory otherHome;
    // The second instance has a home of its own, so the port is the one thing the two compete for.
    LinkconfigProcess second(otherHome.path(), {.port = port()});
    EXPECT_TRUE(second.waitForOutput("prepareSocket failed"));
    // The message comes before a possible exit, so the test waits half a second to notice a
    // process that reports the failure and then ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(second.running());
    EXPECT_EQ(httpGet(port(), "/ping.xml").status, 200) << "the first instance still answers";
}

TEST_F(WebServer, CrossSiteRequestsAreRefused) {
    const std::string own = "http://127.0.0.1:" + std::to_string(port());
    struct Case {
        std::string headers;
        // The expected status is also posted as the machine name, so a name of 200 afterwards
        // comes from a post that was let in.
        int status;
    } const posts[] = {
        {"Origin: https://evil.example\r\n", 403},
        {"Origin: null\r\n", 403},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        {"Origin: " + own + "\r\n", 200},
        {"Origin: http://localhost:" + std::to_string(port()) + "\r\n", 200},
    };
    for (const Case& post : posts) {
        const HttpResponse reply = httpPost(port(), "/setsettings.xml", "<MACHINENAME>" + std::to_string(post.status) + "</MACHINENAME>",
                                            post.headers);
        EXPECT_EQ(reply.status, post.status) << post.headers;
    }
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME"), "200");
    // The Origin check covers GET requests too, since a command is sent as one.
    EXPECT_EQ(httpGet(port(), "/command.xml?command=masterMoved&value=3", "Origin: https://evil.example\r\n").status, 403);
    EXPECT_EQ(httpGet(port(), "/command.xml?command=masterMoved&value=3", "Origin: " + own + "\r\n").status, 200);
    EXPECT_NE(linkconfig.standardError().find("from another web site"), std::string::npos);

    // DNS rebinding: a foreign name that resolves to this machine.
    const HttpResponse rebound =
        sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\r\nHost: evil.example:" + std::to_string(port()) + "\r\n\r\n");
    // These requests have no Origin header, so the Host header alone decides. The body is checked
    // as well, because a refusal must not carry the settings along.
    EXPECT_EQ(rebound.status, 403);
    EXPECT_EQ(rebound.body.find("RVX_ACCESS"), std::string::npos);
    // The two extra letters bring the body to the declared 30 bytes (13 + 1 + 14 + 2), so the
    // request is complete and the foreign Host is the reason for the 403.
    EXPECT_EQ(sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 30\r\n\r\n"
                                     "<MACHINENAME>x</MACHINENAME>xx").status, 403);
    // Still the name from the accepted posts: the x of the refused one was not taken.
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME"), "200");
    EXPECT_EQ(sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\r\nHost: localhost:" + std::to_string(port()) + "\r\n\r\n").status, 200);
}

TEST_F(WebServer, CommandAndPingAnswerEmpty) {
    const HttpResponse command = httpGet(port(), "/command.xml?command=masterMoved&value=12");
    EXPECT_EQ(command.status, 200);
    EXPECT_EQ(command.body, "");
    EXPECT_EQ(httpGet(port(), "/ping.xml?t=123").headers.at("content-type"), "text/xml");
    EXPECT_FALSE(pathExists(currentFile())) << "commands change nothing";
}

TEST_F(WebServer, SilentAndTrickleClientsDoNotHoldTheServer) {
    // More idle connections than there are connection threads, then one byte every second on one more.
    std::vector<int> idle;
    // Opened before the ping, so that they already occupy the threads when it arrives.
    for (int i = 0; i < 70; ++i) idle.push_back(connectToLoopback(port()));
    const int trickle = connectToLoopback(port());
    std::atomic<bool> stop{false};
    // The 31 characters would take about half a minute and lack the blank line that ends a head,
    // so this client never completes a request.
    std::thread trickler([&] {
        for (const char c : std::string("GET /getsettings.xml HTTP/1.1\r\n")) {
            // The server may close this connection in the middle of the loop. MSG_NOSIGNAL turns
            // the resulting SIGPIPE, which would kill the test program, into a failed send that
            // ends the thread.
            if (stop || ::send(trickle, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    // The head time-out frees the threads: a normal request gets through.
    const HttpResponse reply = httpGet(port(), "/ping.xml");
    EXPECT_EQ(reply.status, 200);
    for (int socket : idle) {
        char byte;
        // Each idle connection is closed by the server, not left open for ever.
        EXPECT_EQ(::read(socket, &byte, 1), 0);
        ::close(socket);
    }
    // The thread must have ended before its socket is closed, or it could send on a descriptor
    // number already given to something else. It sees the flag after at most one sleep of a
    // second.
    stop = true;
    trickler.join();
    ::close(trickle);
    EXPECT_NE(linkconfig.standardError().find("read failed"), std::string::npos);
}

TEST_F(WebServer, AnOversizedBodyIsRefusedUnread) {
    // Only 3 of the declared 2000000000 bytes are sent, so a server that waited for the whole body
    // would not answer; the 413 has to follow from the length alone.
    const HttpResponse reply =
        sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2000000000\r\n\r\n<x>");
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(linkconfig.running());
}

TEST_F(WebServer, ManyConnectionsAtOnceAreAllAnsweredAndTheFileStaysWhole) {
    constexpr int kClients = 48;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kClients; ++i) {
        // The number is captured by value because the loop changes i while the threads run;
        // everything else is shared by reference.
        clients.emplace_back([&, i] {
            // Even numbers post and odd ones read, 24 of each, so saves and reads overlap.
            const bool post = i % 2 == 0;
            const HttpResponse reply = post ? httpPost(port(), "/setsettings.xml", "<RVX_ACCESS><MACHINENAME>client" +
                                                                                  std::to_string(i) + "</MACHINENAME></RVX_ACCESS>")
                                            : httpGet(port(), "/getsettings.xml");
            // A read counts only if the document is complete enough to hold its CODECMODE near the
            // end; failures show up as a total below 48.
            if (reply.status == 200 && (post || element(reply.body, "CODECMODE") == "auto")) ++answered;
        });
    }
    // The files are read only after all clients are done, so no save is under way during the
    // comparison.
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered, kClients);
    const std::string text = readWholeFile(currentFile());
    EXPECT_EQ(text, readWholeFile(home.path() + "/.korvane/rvx-config.v1.json"));
    const nlohmann::json saved = nlohmann::json::parse(text);
    // Which client comes last is left to chance, so the saved name is compared with the served one
    // and not with a fixed text. The names contain no spaces, which a save would drop.
    const std::string name = saved["rvx"]["machinename"];
    EXPECT_EQ(name, element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME")) << "the last save is what is shown";
    EXPECT_EQ(saved["rvx"]["codec"]["vqc"]["mode"], "auto");
}

TEST(WebServerListening, AnotherAddressIsUsedOnlyWithAWarning) {
    TemporaryDirectory home;
    // Started by hand and not through the fixture, since the process needs its own arguments.
    LinkconfigProcess everywhere(home.path(), {.arguments = {"--listen", "0.0.0.0"}});
    EXPECT_TRUE(everywhere.waitForOutput("anyone who reaches port " + std::to_string(everywhere.port()), true))
        << everywhere.standardError();
    EXPECT_EQ(httpGet(everywhere.port(), "/ping.xml").status, 200);

    TemporaryDirectory otherHome;
    LinkconfigProcess wrong(otherHome.path(), {.arguments = {"--listen", "not-an-address"}});
    // A bad address is not replaced by a default: the program ends with status 2 and names the
    // option.
    EXPECT_EQ(wrong.waitForExit(30), 2);
    EXPECT_NE(wrong.standardError().find("--listen wants an IPv4 address"), std::string::npos);
}

TEST(WebServerListening, WithoutADisplayThePagesAreServedAnyway) {
    TemporaryDirectory home;
    // A window is asked for, but the display variables are set empty so that the desktop of the
    // machine running the test is not used.
    LinkconfigProcess linkconfig(home.path(), {.window = true,
                                               .environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}});
    EXPECT_TRUE(linkconfig.waitForOutput("no display to open a window on", true)) << linkconfig.standardError();
    EXPECT_EQ(httpGet(linkconfig.port(), "/ping.xml").status, 200);
    EXPECT_TRUE(linkconfig.running());
}

TEST_F(WebServer, RoutesAreTheirPathsExactly) {
    // Only the path itself is the route; the settings never go out under another name or type.
    const char* notRoutes[] = {
        "/x/getsettings.xml.png", "/getsettings.xmlfoo", "/x/getsettings.xml", "/getsettings.xml/",
        "/GETSETTINGS.XML",       "/mygetsettings.xml",  "/getsettings.xml%00.png",
    };
    // These paths are treated like missing files: status 200, no body, text/html and no caching,
    // even where they end in .png. The comparison respects case, and an encoded NUL must not cut
    // the path short to the real route.
    for (const char* target : notRoutes) {
        const HttpResponse reply = httpGet(port(), target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.body, "") << target;
        EXPECT_EQ(reply.headers.at("content-type"), "text/html") << target;
        EXPECT_EQ(reply.headers.count("cache-control"), 0u) << target;
    }
    // The route is compared after the query is dropped, dot segments are resolved and escapes are
    // decoded; %67 is the letter g.
    for (const char* target : {"/getsettings.xml?x=1", "/sub/../getsettings.xml", "/%67etsettings.xml"}) {
        const HttpResponse reply = httpGet(port(), target);
        EXPECT_EQ(reply.headers.at("content-type"), "text/xml") << target;
        EXPECT_NE(reply.body.find("<RVX_ACCESS>"), std::string::npos) << target;
    }
    // The status alone does not tell whether settings were saved, because a post to an unknown
    // path also gets 200.
    EXPECT_EQ(httpPost(port(), "/x/setsettings.xml", "<MACHINENAME>elsewhere</MACHINENAME>").status, 200);
    EXPECT_EQ(httpPost(port(), "/setsettings.xml.txt", "<MACHINENAME>elsewhere</MACHINENAME>").status, 200);
    EXPECT_FALSE(pathExists(currentFile())) << "a post to another path saves nothing";
}

TEST_F(WebServer, ValuesAreEscapedAndMarkupIsRefused) {
    // A bare ampersand and quotes are accepted as text on the way in; the escaping happens when
    // the document is written out.
    ASSERT_EQ(httpPost(port(), "/setsettings.xml",
                       "<RVX_ACCESS><MACHINENAME>a&b</MACHINENAME><RECVGROUPS>it's \"ours\"</RECVGROUPS></RVX_ACCESS>")
                  .status,
              200);
    std::string xml = httpGet(port(), "/getsettings.xml").body;
    EXPECT_EQ(element(xml, "MACHINENAME"), "a&amp;b");
    EXPECT_EQ(element(xml, "RECVGROUPS"), "it&apos;s &quot;ours&quot;");
    // Keeps the exact bytes, so that even a rewrite with one changed value shows after each
    // refused post.
    const std::string saved = readWholeFile(currentFile());

    // Each refused whole: nothing of it is taken, nothing saved.
    const char* markup[] = {
        "<RVX_ACCESS><MACHINENAME>x<b>bold</b></MACHINENAME></RVX_ACCESS>",
        "<RVX_ACCESS><MACHINENAME>ok</MACHINENAME><IPS>10.0.0.1></IPS></RVX_ACCESS>",
        "<RVX_ACCESS><DISCOVERY><script>alert(1)</script></DISCOVERY></RVX_ACCESS>",
        "<RVX_ACCESS><ALLOWEDNICS>eth0<</ALLOWEDNICS></RVX_ACCESS>",
    };
    for (const char* body : markup) {
        EXPECT_EQ(httpPost(port(), "/setsettings.xml", body).status, 400) << body;
        EXPECT_EQ(readWholeFile(currentFile()), saved) << body;
    }
    xml = httpGet(port(), "/getsettings.xml").body;
    // The second body has a harmless name, "ok", ahead of its bad IPS value. The old name shows
    // that elements are not applied one by one before the error is found.
    EXPECT_EQ(element(xml, "MACHINENAME"), "a&amp;b");
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '<'), 42) << "22 lines, a tag each on two, two on the others:\n" << xml;
}

TEST_F(WebServer, BareLineFeedsAreReadAsLineEndsForEveryHeader) {
    const std::string portText = std::to_string(port());
    EXPECT_EQ(sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\nHost: 127.0.0.1:" + portText + "\n\n").status, 200);
    // If the lone line feed did not end the X-A line, the foreign Host would be part of that
    // header's value; the 403 shows that it was read as a Host.
    EXPECT_EQ(sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\r\nX-A: b\nHost: evil.example\r\n\r\n").status, 403);
    const std::string body = "<MACHINENAME>lf</MACHINENAME>";
    EXPECT_EQ(sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\nHost: 127.0.0.1:" + portText +
                                         "\nOrigin: https://evil.example\ncontent-length: " +
                                         std::to_string(body.size()) + "\n\n" + body)
                  .status,
              403);
    EXPECT_FALSE(pathExists(currentFile()));
    // The same post without its Origin line is accepted, so the refusal above came from that line
    // and not from the line ends.
    EXPECT_EQ(sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\nHost: 127.0.0.1:" + portText +
                                         "\ncontent-length: " + std::to_string(body.size()) + "\n\n" + body)
                  .status,
              200);
    EXPECT_EQ(element(httpGet(port(), "/getsettings.xml").body, "MACHINENAME"), "lf");
}

TEST_F(WebServer, NamelessHeaderLinesAreRefusedOrEndTheHead) {
    // The HTTP library reads a line that begins with a colon as a header without a name right after
    // the request line, which is refused, and after another header as the end of the head; it reads
    // lines as C strings, so one that begins with a NUL ends the head too. What follows such an end
    // is read as no header by anyone: a Host there is missing and a length there is none.
    const std::string own = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal; as a plain C string the second one would end
    // at its leading NUL and be empty. The odd line stands before the Host header here, so the
    // request has none that counts.
    for (const std::string& nameless : {":x\r\n"s, "\0X-After: 1\r\n"s})
        EXPECT_EQ(sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\r\n" + nameless + own + "\r\n").status, 400);
    const std::string body = "<MACHINENAME>hidden</MACHINENAME>";
    // Here the Host comes before the odd line and the length after it, so the request is allowed
    // but has no body. The replies are not looked at; the file that must not exist decides.
    for (const std::string& end : {":x\r\n"s, "\0X-After: 1\r\n"s})
        sendRawRequest(port(), "POST /setsettings.xml HTTP/1.1\r\n" + own + end + "Content-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_FALSE(pathExists(currentFile()));
    // A line that begins with a carriage return is a header of that odd name, not the end.
    EXPECT_EQ(sendRawRequest(port(), "GET /getsettings.xml HTTP/1.1\r\n\rX: 1\r\nHost: evil.example\r\n\r\n").status, 403);
}
