#include <gtest/gtest.h>

#include "net/UrlSplit.h"

namespace {

struct Parts {
    std::string proto, user, pass, host, port, path;
};

Parts Split(const std::string& url, const std::string& base = "")
{
    Parts p;
    p.path = base;
    ParseURL(url, p.proto, p.user, p.pass, p.host, p.port, p.path);
    return p;
}

std::string Show(const Parts& p)
{
    return p.proto + "|" + p.user + "|" + p.pass + "|" + p.host + "|" + p.port + "|" + p.path;
}

}  // namespace

TEST(UrlSplit, AllSixParts)
{
    EXPECT_EQ(Show(Split("http://bob:s3c@www.example.org:8080/dir/page.php?a=1&b=/x")),
              "http|bob|s3c|www.example.org|8080|/dir/page.php?a=1&b=/x");
    EXPECT_EQ(Show(Split("HTTP://Host.Example/")), "http|||Host.Example||/");
    EXPECT_EQ(Show(Split("ftp://user@files.example.org/pub")), "ftp|user||files.example.org||/pub");
    EXPECT_EQ(Show(Split("http://host:81")), "http|||host|81|");
    EXPECT_EQ(Show(Split("http://user:pa:ss@host:81/")), "http|user|pa:ss|host|81|/");
}

TEST(UrlSplit, WithoutProtocol)
{
    EXPECT_EQ(Show(Split("proxy.example.org:3128")), "|||proxy.example.org|3128|");
    EXPECT_EQ(Show(Split("www.example.org/stat/upload.txt")), "|||www.example.org||/stat/upload.txt");
    EXPECT_EQ(Show(Split("host?query=1")), "|||host||?query=1");
    EXPECT_EQ(Show(Split("http://host?q=/a")), "http|||host||?q=/a");
    EXPECT_EQ(Show(Split("/just/a/path?x")), "http|||||/just/a/path?x");
    EXPECT_EQ(Show(Split("//host/path")), "http|||host||/path");
    EXPECT_EQ(Show(Split("http:/relative")), "http|||||/relative");
    EXPECT_EQ(Show(Split("mailto:someone@example.org")), "mailto|someone||example.org||");
    // Not a protocol: the whole URL is host part, so the path starts at "//".
    EXPECT_EQ(Show(Split("a b://c")), "http|||a b||//c");
}

TEST(UrlSplit, RelativeReferences)
{
    EXPECT_EQ(Split("./page.htm", "/dir/sub/index.htm").path, "/dir/sub/page.htm");
    EXPECT_EQ(Split("./page.htm", "nodir").path, "/page.htm");
    EXPECT_EQ(Split("../page.htm", "/first/second/").path, "/first/page.htm");
    EXPECT_EQ(Split("../../page.htm", "/a/b/c/file").path, "/a/page.htm");
    EXPECT_EQ(Split("../../../../x", "/a/b").path, "/x");
    Parts p = Split("../x", "/a/b/");
    EXPECT_EQ(Show(p), "|||||/a/x");
}

TEST(UrlSplit, EmptyUrlClearsEverything)
{
    EXPECT_EQ(Show(Split("", "/base/")), "|||||");
}

TEST(UrlSplit, PositionSearch)
{
    EXPECT_EQ(Posn("/", "/a/b/c", 1), 1);
    EXPECT_EQ(Posn("/", "/a/b/c", 3), 5);
    EXPECT_EQ(Posn("/", "/a/b/c", 4), 0);
    EXPECT_EQ(Posn("/", "/a/b/c", -1), 5);
    EXPECT_EQ(Posn("/", "/a/b/c", -3), 1);
    EXPECT_EQ(Posn("/", "/a/b/c", -4), 0);
    EXPECT_EQ(Posn("/", "/a/b/c", 0), 0);
    EXPECT_EQ(Posn("ab", "xabyab", -1), 5);
}
