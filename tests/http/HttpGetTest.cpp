// Direct GETs against nginx and the scripted server: the request's exact
// header, the failures and their messages, relocations, time-out, busy, abort.
#include <gtest/gtest.h>

#include "HttpTestPeers.h"
#include "support/TestSupport.h"
#include "platform/FileUtil.h"
#include "platform/DateTime.h"

using namespace httptest;

namespace {

const char* kProgramAccept = "text/html, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const char* kProgramAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Brenix;)";

void AsTheProgram(THttpCli& http)
{
    http.Accept = kProgramAccept;
    http.Agent = kProgramAgent;
    http.AcceptLanguage = "en";
    http.NoCache = true;
    http.Reference = "http://www.example.org/";
    http.Timeout = 20;
}

}  // namespace

TEST(HttpGet, SendsTheHeaderLinesInOrder)
{
    THttpCli http;
    AsTheProgram(http);
    http.Sender = "tester@example.org";
    http.Connection = "Keep-Alive";
    http.ProxyConnection = "x-test";
    http.ModifiedSince = EncodeDateTime(2003, 2, 1, 4, 5, 6, 0);
    http.Cookie = "a=b";
    http.ContentRangeBegin = "10";
    TFetch f = Fetch(http, Url("SCRIPTED", "/echo?q=1"));
    ASSERT_FALSE(f.raised) << f.message;
    std::string port = std::to_string(Port("SCRIPTED"));
    EXPECT_EQ(f.body, "GET /echo?q=1 HTTP/1.0\r\n"
                      "From: tester@example.org\r\n"
                      "Accept: text/html, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                      "Referer: http://www.example.org/\r\n"
                      "Connection: Keep-Alive\r\n"
                      "Proxy-Connection: x-test\r\n"
                      "Accept-Language: en\r\n"
                      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Brenix;)\r\n"
                      "Host: 127.0.0.1:" + port + "\r\n"
                      "Pragma: no-cache\r\n"
                      "If-Modified-Since: Sat, 01 Feb 2003 04:05:06 GMT\r\n"
                      "Cookie: a=b\r\n"
                      "Range: bytes=10-\r\n"
                      "\r\n");
    // The range is asked for once only.
    EXPECT_EQ(http.ContentRangeBegin, "");
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.ContentType(), "text/plain");
}

TEST(HttpGet, EmptyValuesSendNoLine)
{
    THttpCli http;
    http.Accept = "";
    http.Agent = "";
    TFetch f = Fetch(http, Url("SCRIPTED", "/echo"));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(Port("SCRIPTED")) + "\r\n\r\n");
}

TEST(HttpGet, CommandAndBeforeHeaderSendMayChangeTheLines)
{
    THttpCli http;
    http.Accept = "";
    http.Agent = "";
    http.OnBeforeHeaderSend = [](const std::string& method, TStringList& lines) {
        EXPECT_EQ(method, "GET");
        lines.Add("X-Added: yes");
    };
    http.OnCommand = [](std::string& line) {
        if (line.rfind("Host:", 0) == 0)
            line = "Host: renamed.example";
    };
    TFetch f = Fetch(http, Url("SCRIPTED", "/echo"));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "GET /echo HTTP/1.0\r\nHost: renamed.example\r\nX-Added: yes\r\n\r\n");
}

TEST(HttpGet, StaticFileFromNginxIntoAFile)
{
    testing_support::TempDir dir("http");
    std::string file = dir.File("small.txt");
    THttpCli http;
    AsTheProgram(http);
    http.URL = Url("NGINX", "/small.txt");
    {
        THttpFileStream stream(file, THttpFileStream::fmCreate);
        http.RcvdStream = &stream;
        http.Get();
        http.RcvdStream = nullptr;
    }
    EXPECT_EQ(testing_support::ReadFile(file), "hello from nginx\n");
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.ReasonPhrase(), "OK");
    EXPECT_EQ(http.ResponseVer(), "1.1");
    EXPECT_EQ(http.ContentLength(), 17);
    EXPECT_EQ(http.RcvdCount(), 17);
    EXPECT_EQ(http.DocName(), "small.txt");
    EXPECT_EQ(http.ContentType(), "text/plain");
    EXPECT_EQ(http.State(), httpReady);
}

TEST(HttpGet, LargeFileArrivesWhole)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("NGINX", "/big.bin"));
    ASSERT_FALSE(f.raised) << f.message;
    ASSERT_EQ(f.body.size(), 3u * 1024 * 1024);
    EXPECT_TRUE(f.body == BigPattern(3u * 1024 * 1024));
    EXPECT_EQ(http.RcvdCount(), 3 * 1024 * 1024);
}

TEST(HttpGet, UrlWithoutPathAsksForTheRoot)
{
    THttpCli http;
    TFetch f = Fetch(http, "http://127.0.0.1:" + std::to_string(Port("NGINX")));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "<html><body>root</body></html>\n");
    EXPECT_EQ(http.DocName(), "document.htm");
}

TEST(HttpGet, ConnectionRefusedRaisesWithTheSocketText)
{
    THttpCli http;
    TFetch f = Fetch(http, "http://127.0.0.1:1/x");
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 404u);
    EXPECT_EQ(f.message, "Connection refused (Error #10061)");
    EXPECT_EQ(http.RequestDoneError(), 10061);
    EXPECT_EQ(http.State(), httpReady);
}

TEST(HttpGet, UnresolvableHostRaises)
{
    // A label over 63 characters: the resolver refuses it without asking anyone.
    THttpCli http;
    TFetch f = Fetch(http, "http://" + std::string(70, 'q') + ".invalid/x");
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 404u);
    EXPECT_EQ(f.message, "can't resolve hostname to IP address");
    EXPECT_NE(http.RequestDoneError(), 0);
}

TEST(HttpGet, HttpsWithoutProxyIsNotImplemented)
{
    THttpCli http;
    TFetch f = Fetch(http, "https://127.0.0.1:" + std::to_string(Port("NGINX")) + "/small.txt");
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 501u);
    EXPECT_EQ(f.message, "Protocol \"https\" not implemented");
}

TEST(HttpGet, NotFoundRaisesWithTheStatus)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("NGINX", "/gone"));
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 404u);
    EXPECT_EQ(f.message, "Not Found");
    EXPECT_EQ(http.StatusCode(), 404);
}

TEST(HttpGet, ServerErrorRaisesWithItsReason)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("SCRIPTED", "/500"));
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 500u);
    EXPECT_EQ(f.message, "Internal Oops");
}

TEST(HttpGet, UnauthorizedWithoutCredentialsReturns)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("NGINX", "/private/secret.txt"));
    EXPECT_FALSE(f.raised) << f.message;
    EXPECT_EQ(http.StatusCode(), 401);
}

TEST(HttpGet, BasicCredentialsForTheServer)
{
    THttpCli http;
    http.Username = "user";
    http.Password = "pass";
    TFetch f = Fetch(http, Url("NGINX", "/private/secret.txt"));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(f.body, "the secret\n");

    // Wrong ones: one retry, then the 401 stands.
    THttpCli wrong;
    wrong.Username = "user";
    wrong.Password = "nope";
    int requests = 0;
    wrong.OnRequestHeaderBegin = [&requests] { ++requests; };
    TFetch w = Fetch(wrong, Url("NGINX", "/private/secret.txt"));
    EXPECT_FALSE(w.raised);
    EXPECT_EQ(wrong.StatusCode(), 401);
    EXPECT_EQ(requests, 2);
}

TEST(HttpGet, CredentialsInTheUrl)
{
    THttpCli http;
    TFetch f = Fetch(http, "http://user:pass@127.0.0.1:" + std::to_string(Port("NGINX")) + "/private/secret.txt");
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "the secret\n");
}

TEST(HttpGet, NtlmWithTheServer)
{
    THttpCli http;
    http.Username = "user";
    http.Password = "SecREt01";
    http.SetRequestVer("1.1");
    TFetch f = Fetch(http, Url("SCRIPTED", "/ntlm"));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(f.body, "ntlm ok");
    // Negotiate, challenge and authenticate on the connection of the first request.
    EXPECT_EQ(HeaderValue(http, "X-Req"), "3");
}

TEST(HttpGet, NtlmWithAWrongPasswordIsRefused)
{
    THttpCli http;
    http.Username = "user";
    http.Password = "wrong";
    TFetch f = Fetch(http, Url("SCRIPTED", "/ntlm"));
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 403u);
    EXPECT_EQ(f.body.rfind("LM response", 0), 0u) << f.body;
}

TEST(HttpGet, RedirectOnAKeptConnectionLeavesOnlyTheFinalBody)
{
    testing_support::TempDir dir("http");
    std::string file = dir.File("b.txt");
    THttpCli http;
    http.URL = Url("SCRIPTED", "/a");
    int locationChanges = 0;
    http.OnLocationChange = [&locationChanges] { ++locationChanges; };
    {
        THttpFileStream stream(file, THttpFileStream::fmCreate);
        http.RcvdStream = &stream;
        http.Get();
        http.RcvdStream = nullptr;
    }
    EXPECT_EQ(testing_support::ReadFile(file), "the final body of b\n");
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.RcvdCount(), 20);
    EXPECT_EQ(locationChanges, 1);
    EXPECT_EQ(http.Location(), Url("SCRIPTED", "/b"));
    // Both answers came on one connection.
    EXPECT_EQ(HeaderValue(http, "X-Req"), "2");
}

TEST(HttpGet, RedirectAfterCloseReconnects)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("SCRIPTED", "/a-close"));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "the final body of b\n");
    EXPECT_EQ(HeaderValue(http, "X-Req"), "1");
}

TEST(HttpGet, NginxRedirectsOfEveryKind)
{
    for (const char* path : {"/old", "/old-absolute", "/old-relative"}) {
        THttpCli http;
        TFetch f = Fetch(http, Url("NGINX", path));
        ASSERT_FALSE(f.raised) << path << ": " << f.message;
        EXPECT_EQ(f.body, "hello from nginx\n") << path;
        EXPECT_EQ(http.DocName(), "small.txt") << path;
    }
}

TEST(HttpGet, RedirectLoopEndsWithAnError)
{
    THttpCli http;
    TFetch f = Fetch(http, Url("SCRIPTED", "/loop"));
    ASSERT_TRUE(f.raised);
    EXPECT_NE(f.message.find("Too many relocations"), std::string::npos) << f.message;
    EXPECT_EQ(http.State(), httpReady);
}

TEST(HttpGet, TwentyRelocationsAreFollowedButNotTwentyOne)
{
    THttpCli http;
    TFetch ok = Fetch(http, Url("SCRIPTED", "/chain/20"));
    ASSERT_FALSE(ok.raised) << ok.message;
    EXPECT_EQ(ok.body, "end of chain\n");
    TFetch tooMany = Fetch(http, Url("SCRIPTED", "/chain/21"));
    EXPECT_TRUE(tooMany.raised);
}

TEST(HttpGet, RelocationNotFollowedWhenSwitchedOff)
{
    THttpCli http;
    http.FollowRelocation = false;
    TFetch f = Fetch(http, Url("NGINX", "/old"));
    EXPECT_FALSE(f.raised) << f.message;
    EXPECT_EQ(http.StatusCode(), 302);
    EXPECT_EQ(HeaderValue(http, "Location"), Url("NGINX", "/small.txt"));
}

TEST(HttpGet, StalledServerTimesOut)
{
    THttpCli http;
    http.Timeout = 1;
    DWORD start = GetTickCount();
    TFetch f = Fetch(http, Url("SCRIPTED", "/stall"));
    DWORD took = GetTickCount() - start;
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 404u);
    EXPECT_EQ(f.message, "Connection timed out (Error #10060)");
    EXPECT_EQ(http.RequestDoneError(), 10060);
    EXPECT_LT(took, 15000u);   // it ended: the wait never hangs

    // A body that stops half-way times out as well.
    TFetch g = Fetch(http, Url("SCRIPTED", "/stall-body"));
    ASSERT_TRUE(g.raised);
    EXPECT_EQ(g.message, "Connection timed out (Error #10060)");
}

TEST(HttpGet, ABodyPastItsSizeLimitOrARequestPastItsTimeLimitEnds)
{
    THttpCli http;
    http.MaxBodySize = 100000;
    // Without a length, in chunks, and announced: the stream never holds a
    // byte past the limit.
    for (const char* path : {"/endless", "/endless-chunked", "/len/100001"}) {
        SCOPED_TRACE(path);
        TFetch f = Fetch(http, Url("SCRIPTED", path));
        ASSERT_TRUE(f.raised);
        EXPECT_EQ(f.code, 404u);
        EXPECT_EQ(f.message, "The document is larger than 100000 bytes");
        EXPECT_LE(f.body.size(), 100000u);
    }
    http.MaxBodySize = 0;
    http.MaxTime = 1500;   // a byte a second never lets the idle time-out come
    DWORD start = GetTickCount();
    TFetch g = Fetch(http, Url("SCRIPTED", "/trickle"));
    ASSERT_TRUE(g.raised);
    EXPECT_EQ(g.message, "The download took longer than 2 s");
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_GE(g.body.size(), 1u);
}

namespace {

struct TBusyProbe {
    THttpCli* http = nullptr;
    bool tried = false;
    unsigned code = 0;
    std::string message;
};
TBusyProbe* g_probe = nullptr;

VOID CALLBACK BusyTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (!g_probe || g_probe->tried)
        return;
    g_probe->tried = true;
    try {
        g_probe->http->Get();
    } catch (const EHttpException& e) {
        g_probe->code = e.ErrorCode();
        g_probe->message = e.what();
    } catch (...) {
        g_probe->message = "another exception";
    }
    g_probe->http->Abort();
}

}  // namespace

TEST(HttpGet, SecondGetWhileOneRunsIsBusyAndAbortEndsTheFirst)
{
    THttpCli http;
    http.SetName("HttpCli1");
    http.Timeout = 30;
    TBusyProbe probe;
    probe.http = &http;
    g_probe = &probe;
    std::vector<WORD> doneErrors;
    http.OnRequestDone = [&doneErrors](THttpRequest rq, WORD error) {
        EXPECT_EQ(rq, httpGET);
        doneErrors.push_back(error);
    };
    SetTimer(nullptr, 0, 300, BusyTimerProc);
    TFetch f = Fetch(http, Url("SCRIPTED", "/stall"));
    g_probe = nullptr;
    EXPECT_TRUE(probe.tried);
    EXPECT_EQ(probe.code, 1u);
    EXPECT_EQ(probe.message, "HTTP component HttpCli1 is busy");
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.code, 404u);
    EXPECT_EQ(f.message, "Connection aborted on request");
    testing_support::PumpUntil([&] { return !doneErrors.empty(); }, 2000);
    ASSERT_EQ(doneErrors.size(), 1u);
    EXPECT_EQ(doneErrors[0], 3);

    // The component is usable again.
    TFetch again = Fetch(http, Url("SCRIPTED", "/hello"));
    EXPECT_FALSE(again.raised) << again.message;
    EXPECT_EQ(again.body, "hello world\n");
}

TEST(HttpGet, ExceptionInAHandlerEndsTheRequestAndTheProgramLivesOn)
{
    testing_support::ClearCaughtErrors();
    THttpCli http;
    http.OnDocData = [](const char*, int) { throw Exception("disk on fire"); };
    TFetch f = Fetch(http, Url("SCRIPTED", "/hello"));
    ASSERT_TRUE(f.raised);
    EXPECT_NE(f.message.find("disk on fire"), std::string::npos) << f.message;
    EXPECT_EQ(http.State(), httpReady);

    http.OnDocData = nullptr;
    TFetch again = Fetch(http, Url("SCRIPTED", "/hello"));
    EXPECT_FALSE(again.raised) << again.message;
    EXPECT_EQ(again.body, "hello world\n");
}

TEST(HttpGet, ConnectionKeptBetweenRequestsWhenTheServerKeepsIt)
{
    THttpCli http;
    http.SetRequestVer("1.1");
    TFetch a = Fetch(http, Url("SCRIPTED", "/keep/hello"));
    ASSERT_FALSE(a.raised) << a.message;
    std::string conn = HeaderValue(http, "X-Conn");
    TFetch b = Fetch(http, Url("SCRIPTED", "/keep/hello"));
    ASSERT_FALSE(b.raised) << b.message;
    EXPECT_EQ(b.body, "hello again\n");
    EXPECT_EQ(HeaderValue(http, "X-Conn"), conn);
    EXPECT_EQ(HeaderValue(http, "X-Req"), "2");
}

TEST(HttpGet, PostSendsTheStreamAndNothingToPostRaises)
{
    THttpCli http;
    http.URL = Url("SCRIPTED", "/post-echo");
    EXPECT_THROW(
        {
            try {
                http.DoRequestSync(httpPOST);
            } catch (const EHttpException& e) {
                EXPECT_EQ(e.ErrorCode(), 2);
                EXPECT_STREQ(e.what(), "HTTP component has nothing to post or put");
                throw;
            }
        },
        EHttpException);
    THttpMemoryStream body("a=1&b=2");
    THttpMemoryStream answer;
    http.SendStream = &body;
    http.RcvdStream = &answer;
    http.DoRequestSync(httpPOST);
    EXPECT_EQ(answer.Data(), "POST a=1&b=2");
    EXPECT_EQ(http.SentCount(), 7);

    // A body of many send pieces goes out whole.
    std::string big;
    for (int i = 0; i < 30000; ++i)
        big += static_cast<char>('A' + i % 23);
    THttpMemoryStream bigBody(big);
    THttpMemoryStream bigAnswer;
    int sendEnds = 0;
    http.OnSendEnd = [&sendEnds] { ++sendEnds; };
    http.SendStream = &bigBody;
    http.RcvdStream = &bigAnswer;
    http.DoRequestSync(httpPOST);
    EXPECT_TRUE(bigAnswer.Data() == "POST " + big);
    EXPECT_EQ(http.SentCount(), 30000);
    EXPECT_EQ(sendEnds, 1);
}

TEST(HttpGet, OnlyVersionsOneAndOneOneAreAccepted)
{
    THttpCli http;
    try {
        http.SetRequestVer("2.0");
        FAIL() << "no exception";
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_STREQ(e.what(), "Insupported HTTP version");
    }
    EXPECT_EQ(http.RequestVer(), "1.0");
    http.SetRequestVer("1.1");
    EXPECT_EQ(http.RequestVer(), "1.1");
}

TEST(HttpGet, UrlsTheSocketCannotUseEndTheRequest)
{
    THttpCli http;
    TFetch badPort = Fetch(http, "http://127.0.0.1:nope/x");
    ASSERT_TRUE(badPort.raised);
    EXPECT_EQ(badPort.code, 404u);
    EXPECT_NE(badPort.message.find("Port"), std::string::npos) << badPort.message;
    EXPECT_EQ(http.State(), httpReady);

    TFetch noHost = Fetch(http, "http:///x");
    ASSERT_TRUE(noHost.raised);
    EXPECT_EQ(noHost.code, 404u);
    EXPECT_EQ(http.State(), httpReady);

    TFetch fine = Fetch(http, Url("SCRIPTED", "/hello"));
    EXPECT_FALSE(fine.raised) << fine.message;
}

TEST(HttpGet, RelocationToAnotherServerLeavesTheKeptConnection)
{
    THttpCli http;
    http.SetRequestVer("1.1");
    int connects = 0;
    http.OnSessionConnected = [&connects] { ++connects; };
    TFetch f = Fetch(http, Url("SCRIPTED", "/elsewhere?" + std::to_string(Port("NGINX"))));
    ASSERT_FALSE(f.raised) << f.message;
    EXPECT_EQ(f.body, "hello from nginx\n");
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(http.Location(), Url("NGINX", "/small.txt"));
    EXPECT_EQ(http.DocName(), "small.txt");
    EXPECT_EQ(HeaderValue(http, "Server").rfind("nginx", 0), 0u);
}

TEST(HttpGet, NtlmWithTheServerAgainOnTheKeptConnection)
{
    THttpCli http;
    http.Username = "user";
    http.Password = "SecREt01";
    for (const char* req : {"3", "6"}) {
        TFetch f = Fetch(http, Url("SCRIPTED", "/ntlm"));
        ASSERT_FALSE(f.raised) << req << ": " << f.message;
        EXPECT_EQ(f.body, "ntlm ok") << req;
        EXPECT_EQ(HeaderValue(http, "X-Req"), req);
    }
}

TEST(HttpGet, DocumentNameFollowsAnHtmlAnswer)
{
    struct TCase {
        const char* path;
        const char* name;
    };
    for (const TCase& c : {TCase{"/typed/setup.exe?text/html", "setup.htm"},
                           TCase{"/typed/readme?text/html", "readme.htm"},
                           TCase{"/typed/setup.exe?application/octet-stream", "setup.exe"},
                           TCase{"/typed/page.php?text/html", "page.php"},
                           TCase{"/typed/?text/html", "document.htm"}}) {
        THttpCli http;
        TFetch f = Fetch(http, Url("SCRIPTED", c.path));
        ASSERT_FALSE(f.raised) << c.path << ": " << f.message;
        EXPECT_EQ(http.DocName(), c.name) << c.path;
    }
}

TEST(HttpGet, DocumentTheDiskRefusesIsAnError)
{
    // Linux's /dev/full refuses every write: small documents the file stream
    // gathers must not come back as a success.
    for (const char* path : {"/hello", "/noclen", "/chunked5"}) {
        THttpCli http;
        THttpFileStream stream("Z:\\dev\\full", THttpFileStream::fmCreate);
        http.URL = Url("SCRIPTED", path);
        http.RcvdStream = &stream;
        try {
            http.Get();
            ADD_FAILURE() << path << ": returned with status " << http.StatusCode();
        } catch (const EHttpException& e) {
            EXPECT_EQ(e.ErrorCode(), 404) << path;
            EXPECT_NE(std::string(e.what()).find("Cannot write file"), std::string::npos) << path << ": " << e.what();
        }
        http.RcvdStream = nullptr;
        EXPECT_EQ(http.State(), httpReady) << path;
    }
}
