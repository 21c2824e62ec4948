#include "net/http_client.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <vector>

#include "net/local_servers.h"
#include "net/net_test_support.h"
#include "net/socket_error.h"

namespace velmar {
namespace {

using test::ErrorOf;

TEST(HttpClientUrl, UrlAssignmentSplitsHostPortAndPath) {
  HttpClient client;
  EXPECT_EQ(client.Port(), 80);
  EXPECT_EQ(client.DefaultPort(), 80);

  client.SetURL(QStringLiteral("http://example.test"));
  EXPECT_EQ(client.URL(), QStringLiteral("http://example.test"));
  EXPECT_EQ(client.Host(), QStringLiteral("example.test"));
  EXPECT_EQ(client.RequestPath(), QStringLiteral("/"));

  client.SetURL(QStringLiteral("HTTP://Example.test:8080/dir/file.bin"));
  EXPECT_EQ(client.Host(), QStringLiteral("Example.test"));
  EXPECT_EQ(client.Port(), 8080);
  EXPECT_EQ(client.RequestPath(), QStringLiteral("/dir/file.bin"));

  client.SetURL(QStringLiteral("example.test/a?b=c"));
  EXPECT_EQ(client.Host(), QStringLiteral("example.test"));
  EXPECT_EQ(client.Port(), 80);
  EXPECT_EQ(client.RequestPath(), QStringLiteral("/a?b=c"));

  // Other schemes are not recognised: their text is part of the host.
  client.SetURL(QStringLiteral("ftp://example.test/x"));
  EXPECT_EQ(client.Host(), QStringLiteral("ftp"));
  EXPECT_EQ(client.RequestPath(), QStringLiteral("//example.test/x"));

  client.SetURL(QStringLiteral("http://"));
  EXPECT_EQ(client.Host(), QString());
  EXPECT_EQ(client.RequestPath(), QStringLiteral("/"));
}

TEST(HttpClientRequest, RequestBytesDirectAndThroughAProxy) {
  HttpClient client;
  client.SetURL(QStringLiteral("http://example.test:8080/dir/file.bin"));
  EXPECT_EQ(client.BuildRequest(QStringLiteral("GET")), QByteArray("GET /dir/file.bin HTTP/1.1\r\n"
                                                                   "Host: example.test\r\n"
                                                                   "Accept: */*\r\n"
                                                                   "Connection: close\r\n"
                                                                   "\r\n"))
      << "without credentials or User-Agent: four lines and the empty one";

  client.SetURL(QStringLiteral("http://example.test"));
  EXPECT_TRUE(client.BuildRequest(QStringLiteral("GET")).startsWith("GET / HTTP/1.1\r\n"));

  // The proxy set before the URL, as the settings do it.
  HttpClient proxied;
  proxied.SetProxy(QStringLiteral("proxy.test:3128"));
  proxied.SetURL(QStringLiteral("http://example.test:8080/dir/file.bin"));
  EXPECT_EQ(proxied.BuildRequest(QStringLiteral("GET")),
            QByteArray("GET http://example.test:8080/dir/file.bin HTTP/1.1\r\n"
                       "Host: example.test:8080\r\n"
                       "Accept: */*\r\n"
                       "Connection: close\r\n"
                       "\r\n"));
  proxied.SetURL(QStringLiteral("http://example.test"));
  EXPECT_TRUE(proxied.BuildRequest(QStringLiteral("GET"))
                  .startsWith("GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n"))
      << "scheme and host only: a / is added";
  proxied.SetURL(QStringLiteral("HTTP://example.test/x"));
  EXPECT_TRUE(
      proxied.BuildRequest(QStringLiteral("GET")).startsWith("GET HTTP://example.test/x HTTP/1.1"));
  // A URL typed without its scheme still reaches a proxy as an absolute URI.
  proxied.SetURL(QStringLiteral("example.test:81/x"));
  EXPECT_TRUE(
      proxied.BuildRequest(QStringLiteral("GET"))
          .startsWith("GET http://example.test:81/x HTTP/1.1\r\nHost: example.test:81\r\n"));

  // Credentials (standard Base64), User-Agent, in their places.
  client.SetURL(QStringLiteral("http://example.test/"));
  client.Authorization = true;
  client.UserName = QStringLiteral("Aladdin");
  client.Password = QStringLiteral("open sesame");
  client.ProxyAuthorization = true;
  client.ProxyUserName = QStringLiteral("user");
  client.ProxyPassword = QStringLiteral("pass?>");
  client.UserAgent = QStringLiteral("Velmar");
  EXPECT_EQ(client.BuildRequest(QStringLiteral("GET")),
            QByteArray("GET / HTTP/1.1\r\n"
                       "Host: example.test\r\n"
                       "Accept: */*\r\n"
                       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                       "Proxy-Authorization: Basic dXNlcjpwYXNzPz4=\r\n"
                       "User-Agent: Velmar\r\n"
                       "Connection: close\r\n"
                       "\r\n"));
  // Long credentials are encoded whole.
  client.UserName = QString(300, u'u');
  const QByteArray request = client.BuildRequest(QStringLiteral("GET"));
  EXPECT_TRUE(request.contains("Authorization: Basic " +
                               (QByteArray(300, 'u') + ":open sesame").toBase64() + "\r\n"));

  // Text that would break the request apart is escaped or dropped.
  HttpClient hostile;
  hostile.SetURL(QStringLiteral("http://example.test/a b\r\nX-Injected: 1"));
  EXPECT_EQ(hostile.BuildRequest(QStringLiteral("GET")),
            QByteArray("GET /a%20b%0D%0AX-Injected:%201 HTTP/1.1\r\n"
                       "Host: example.test\r\n"
                       "Accept: */*\r\n"
                       "Connection: close\r\n"
                       "\r\n"));
  hostile.UserAgent = QStringLiteral("agent\r\nX-Injected: 1");
  EXPECT_TRUE(
      hostile.BuildRequest(QStringLiteral("GET")).contains("User-Agent: agentX-Injected: 1\r\n"));
}

TEST(HttpClientRequest, TheRequestArrivesByteForByte) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  test::ScriptedServer server(QStringLiteral("ok"));
  HttpClient client;
  client.SetURL(QStringLiteral("http://127.0.0.1:%1/dir/file.bin").arg(server.Port()));
  EXPECT_EQ(client.Get(), 200);
  EXPECT_EQ(client.Body().data(), QByteArray("ok"));
  EXPECT_EQ(server.Request(0), QByteArray("GET /dir/file.bin HTTP/1.1\r\n"
                                          "Host: 127.0.0.1\r\n"
                                          "Accept: */*\r\n"
                                          "Connection: close\r\n"
                                          "\r\n"));

  // The scripted server as the proxy: it sees what a proxy sees.
  HttpClient proxied;
  proxied.SetProxy(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
  proxied.SetURL(QStringLiteral("http://example.test:8080/dir/file.bin"));
  EXPECT_EQ(proxied.Get(), 200);
  EXPECT_EQ(server.Request(1), QByteArray("GET http://example.test:8080/dir/file.bin HTTP/1.1\r\n"
                                          "Host: example.test:8080\r\n"
                                          "Accept: */*\r\n"
                                          "Connection: close\r\n"
                                          "\r\n"));
}

TEST(HttpClientHeaders, StatusCodeAndFieldValues) {
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.1 200 OK")), 200);
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.0 404 Not Found")), 404);
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.1    302   Found")), 302);
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.1 204")), 204);
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.1")), -1) << "no blank";
  EXPECT_EQ(HttpClient::StatusCode(QStringLiteral("HTTP/1.1 OK 200")), -1) << "no number";
  EXPECT_EQ(HttpClient::StatusCode(QString()), -1);

  HttpHeaders headers;
  headers << QStringLiteral("HTTP/1.1 200 OK") << QStringLiteral("content-LENGTH:   42  ")
          << QStringLiteral("X-Folded: first") << QStringLiteral("   second  ")
          << QStringLiteral("\tthird") << QStringLiteral("X-Next: other")
          << QStringLiteral("X-Twice: one") << QStringLiteral("X-Twice: two")
          << QStringLiteral("X-Empty:") << QString();
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("Content-Length")), QStringLiteral("42"));
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("CONTENT-LENGTH:")), QStringLiteral("42"));
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("x-folded")),
            QStringLiteral("first second third"));
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("X-Twice")), QStringLiteral("one"));
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("X-Empty")), QString());
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("X-Missing")), QString());
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("X-Nex")), QString()) << "the whole name";
  EXPECT_EQ(headers.GetFieldValue(QStringLiteral("Content")), QString());
}

// Gets `path` from a scripted server playing `scenario`; the result is the
// status code as text, or the error's message.
struct ScriptedGet {
  explicit ScriptedGet(const QString& scenario, int timeOut = 60) : server(scenario) {
    client.SetTimeOut(timeOut);
    client.SetURL(server.Url(QStringLiteral("/file")));
    QObject::connect(&client, &StreamSocket::disconnected,
                     [this](StreamSocket&) { ++disconnected; });
    try {
      result = QString::number(client.Get());
    } catch (const std::exception& e) {
      result = QString::fromUtf8(e.what());
    }
  }
  QByteArray Body() { return client.Body().data(); }

  test::ScriptedServer server;
  HttpClient client;
  QString result;
  int disconnected = 0;
};

TEST(HttpClientBody, ChunkedBodiesInEveryAcceptedForm) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  {
    ScriptedGet get(QStringLiteral("chunked-upper"));
    EXPECT_EQ(get.result, QStringLiteral("200"));
    EXPECT_EQ(get.Body(), QByteArray("0123456789abcdefghijklmnopqrstuvwxyz01234"));
    EXPECT_EQ(get.client.Body().pos(), 0) << "positioned at its start";
  }
  {
    ScriptedGet get(QStringLiteral("chunked-lower"));
    EXPECT_EQ(get.result, QStringLiteral("200"));
    EXPECT_EQ(get.Body(), QByteArray("abcdefghijklmnopqrstuvwxyz") + QByteArray(255, 'q'));
  }
  {
    ScriptedGet get(QStringLiteral("chunked-many"));
    QByteArray expected;
    for (int size = 1; size <= 50; ++size) {
      expected += QByteArray(size, static_cast<char>(size));
    }
    EXPECT_EQ(get.Body(), expected);
  }
  {
    ScriptedGet get(QStringLiteral("chunked-trailer"));
    EXPECT_EQ(get.result, QStringLiteral("200"));
    EXPECT_EQ(get.Body(), QByteArray("hello"));
  }
  {
    // Another coding before "chunked" is not recognised: read until close.
    ScriptedGet get(QStringLiteral("other-coding"));
    EXPECT_EQ(get.result, QStringLiteral("200"));
    EXPECT_EQ(get.Body(), QByteArray("5\r\nhello\r\n0\r\n\r\n"));
  }
}

TEST(HttpClientBody, BrokenChunkedBodiesEndInTheStreamError) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  for (const QString& scenario :
       {QStringLiteral("chunked-extension"), QStringLiteral("chunked-huge"),
        QStringLiteral("chunked-short"), QStringLiteral("chunked-overlong")}) {
    ScriptedGet get(scenario);
    EXPECT_EQ(get.result, QStringLiteral("Error receiving the stream")) << scenario;
    EXPECT_EQ(get.client.Socket(), -1) << scenario << ": disconnected after the failure";
    EXPECT_GE(get.disconnected, 1) << scenario;
  }
}

TEST(HttpClientBody, LengthsAsTheServerGivesThem) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  struct Case {
    const char* scenario;
    const char* result;
    QByteArray body;
  };
  const std::vector<Case> cases = {
      {"content-length-negative", "200", "abc"},
      {"content-length-overflow", "200", "abc"},
      {"content-length-zero", "200", "xyz"},  // 0: until the server closes
      {"content-length-absurd", "Error receiving the stream", "abc"},
      {"no-blank-status", "-1", "body"},
      {"not-found", "404", "not found"},
      {"peer-close-body", "200", QByteArray(100000, 'p')},
  };
  for (const Case& c : cases) {
    ScriptedGet get(QString::fromLatin1(c.scenario));
    EXPECT_EQ(get.result, QString::fromLatin1(c.result)) << c.scenario;
    EXPECT_EQ(get.Body(), c.body) << c.scenario;
  }
}

TEST(HttpClientHeaders, FoldedOddlyCasedHeadersFromTheWire) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  ScriptedGet get(QStringLiteral("folded"));
  EXPECT_EQ(get.result, QStringLiteral("200"));
  EXPECT_EQ(get.client.Headers().GetFieldValue(QStringLiteral("X-Custom-Header")),
            QStringLiteral("value one continued more"));
  EXPECT_EQ(get.Body(), QByteArray("body")) << "the length found in any letter case";
  ASSERT_EQ(get.client.Headers().size(), 6);
  EXPECT_EQ(get.client.Headers().first(), QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_EQ(get.client.Headers().last(), QString()) << "the empty line is kept";
}

TEST(HttpClientHostile, HostilePeersEndInAClearErrorAndNeverHang) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  struct Case {
    const char* scenario;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"long-header", "Error receiving the stream"},
      {"endless-headers", "Error receiving the stream"},
      {"close-mid-line", "Error receiving the stream"},
      {"accept-then-close", "Error receiving the stream"},
      {"reset", "[10054] Connection reset by peer"},
  };
  for (const Case& c : cases) {
    ScriptedGet get(QString::fromLatin1(c.scenario));
    EXPECT_EQ(get.result, QString::fromLatin1(c.result)) << c.scenario;
    EXPECT_EQ(get.client.Socket(), -1) << c.scenario;
    EXPECT_LE(get.client.Headers().join(QString()).size(), StreamSocket::kHeadLimit) << c.scenario;
  }
}

TEST(HttpClientTimeOut, IdleTimeNotTotalTime) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  {
    ScriptedGet get(QStringLiteral("silent"), 1);
    EXPECT_EQ(get.result, QStringLiteral("Operation timed out"));
    EXPECT_EQ(get.client.Socket(), -1);
    EXPECT_EQ(get.disconnected, 1);
  }
  {
    // Ten bytes over about three seconds, never idle for two.
    ScriptedGet get(QStringLiteral("slow"), 2);
    EXPECT_EQ(get.result, QStringLiteral("200"));
    EXPECT_EQ(get.Body(), QByteArray("0123456789"));
  }
}

TEST(HttpClientCancel, CancelFromANestedHandlerEndsTheGet) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  test::ScriptedServer server(QStringLiteral("slow-endless"));
  HttpClient client;
  client.SetURL(server.Url());
  std::vector<QString> events;
  QObject::connect(&client, &StreamSocket::disconnected,
                   [&](StreamSocket&) { events.push_back(QStringLiteral("disconnected")); });
  int64_t received = 0;
  QObject::connect(&client, &StreamSocket::transferProgress,
                   [&](StreamSocket& sender, int, int64_t bytes, int) {
                     received = bytes;
                     if (bytes >= 500) {
                       sender.Cancel();  // from inside the client's own event
                     }
                   });
  EXPECT_EQ(ErrorOf([&] { client.Get(); }), QStringLiteral("Operation has been canceled"));
  EXPECT_GE(received, 500);
  EXPECT_EQ(client.Socket(), -1);
  EXPECT_EQ(events, std::vector<QString>{QStringLiteral("disconnected")})
      << "Cancel's Disconnect, and Get's own finds nothing to close";

  // And from a timer handler that runs while the Get waits.
  QObject::disconnect(&client, &StreamSocket::transferProgress, nullptr, nullptr);
  events.clear();
  QTimer::singleShot(300, &client, [&] { client.Cancel(); });
  EXPECT_EQ(ErrorOf([&] { client.Get(); }), QStringLiteral("Operation has been canceled"));
  EXPECT_EQ(events.size(), 1u);
}

TEST(HttpClientEvents, OneGetFiresItsEventsInOrder) {
  ASSERT_TRUE(test::ScriptedServer::Available());
  test::ScriptedServer server(QStringLiteral("peer-close-body"));
  HttpClient client;
  client.SetURL(server.Url());
  std::vector<QString> events;
  auto note = [&](const char* name) {
    return [&events, name](StreamSocket&) { events.push_back(QString::fromLatin1(name)); };
  };
  QObject::connect(&client, &ClientSocket::connecting, note("connecting"));
  QObject::connect(&client, &StreamSocket::connected, note("connected"));
  QObject::connect(&client, &HttpClient::sendingRequest, note("sending"));
  QObject::connect(&client, &HttpClient::requestSent, note("sent"));
  QObject::connect(&client, &StreamSocket::disconnected, note("disconnected"));
  QObject::connect(&client, &StreamSocket::transferProgress, [&](StreamSocket&, int, int64_t, int) {
    if (events.empty() || events.back() != QStringLiteral("progress")) {
      events.push_back(QStringLiteral("progress"));
    }
  });
  EXPECT_EQ(client.Get(), 200);
  const std::vector<QString> opening = {QStringLiteral("connecting"), QStringLiteral("connected"),
                                        QStringLiteral("connected"),  QStringLiteral("sending"),
                                        QStringLiteral("progress"),  // the request
                                        QStringLiteral("sent")};
  ASSERT_GE(events.size(), opening.size());
  EXPECT_EQ(std::vector<QString>(events.begin(), events.begin() + 6), opening);
  // The body's progress, with the peer's close notification wherever it
  // arrived while the response was read, then Get's own Disconnect.
  const std::vector<QString> rest(events.begin() + 6, events.end());
  const std::vector<QString> closeAfterBody = {
      QStringLiteral("progress"), QStringLiteral("disconnected"), QStringLiteral("disconnected")};
  const std::vector<QString> closeDuringRead = {
      QStringLiteral("disconnected"), QStringLiteral("progress"), QStringLiteral("disconnected")};
  EXPECT_TRUE(rest == closeAfterBody || rest == closeDuringRead)
      << QStringList(QList<QString>(rest.begin(), rest.end())).join(u',').toStdString();
}

TEST(HttpClientConnect, FailuresWhileConnectingLeaveTheSocketForCancel) {
  HttpClient client;
  int disconnected = 0;
  QObject::connect(&client, &StreamSocket::disconnected, [&](StreamSocket&) { ++disconnected; });
  client.SetURL(QStringLiteral("http://no-such-host.velmar.invalid/file"));
  EXPECT_EQ(ErrorOf([&] { client.Get(); }),
            QStringLiteral("[11001] Host not found (no-such-host.velmar.invalid)"));
  EXPECT_NE(client.Socket(), -1);
  EXPECT_EQ(disconnected, 0);
  client.Cancel();
  EXPECT_EQ(disconnected, 1);

  const uint16_t port = test::FreePort();
  client.SetURL(QStringLiteral("http://127.0.0.1:%1/").arg(port));
  EXPECT_EQ(ErrorOf([&] { client.Get(); }),
            QStringLiteral("[10061] Connection refused (127.0.0.1:%1)").arg(port));
  EXPECT_EQ(disconnected, 1);
}

TEST(HttpClientNginx, FilesErrorsAndBodyModesFromARealServer) {
  ASSERT_TRUE(test::LocalNginx::Available()) << "nginx-light is needed (scripts/setup-deps)";
  test::LocalNginx nginx;
  QByteArray small;
  for (int i = 0; i < 100000; ++i) {
    small += static_cast<char>('a' + i % 26);
  }
  test::WriteFile(nginx.Root() + QStringLiteral("/small.txt"), small);
  test::MakeSparseFile(nginx.Root() + QStringLiteral("/big.bin"), 64ll << 20);

  HttpClient client;
  client.SetURL(nginx.Url(QStringLiteral("/small.txt")));
  EXPECT_EQ(client.Get(), 200);
  EXPECT_EQ(client.Body().data(), small);
  EXPECT_EQ(client.Headers().GetFieldValue(QStringLiteral("content-length")),
            QStringLiteral("100000"));
  EXPECT_TRUE(client.Headers().GetFieldValue(QStringLiteral("Server")).startsWith(u"nginx"));

  client.SetURL(nginx.Url(QStringLiteral("/no/such/file")));
  EXPECT_EQ(client.Get(), 404) << "not an error: the body is read";
  EXPECT_EQ(client.Body().data(), QByteArray("<html><body>not here</body></html>\n"));

  // Count and drop: the size is known, nothing is kept.
  client.SetBodyMode(HttpClient::BodyMode::kCountAndDrop);
  client.SetURL(nginx.Url(QStringLiteral("/big.bin")));
  EXPECT_EQ(client.Get(), 200);
  EXPECT_EQ(client.BodySize(), 64ll << 20);
  EXPECT_TRUE(client.Body().data().isEmpty());

  // Blocking mode, which the meter never uses, still works.
  HttpClient blocking;
  blocking.SetBlocking(true);
  blocking.SetURL(nginx.Url(QStringLiteral("/small.txt")));
  EXPECT_EQ(blocking.Get(), 200);
  EXPECT_EQ(blocking.Body().data(), small);
  EXPECT_EQ(blocking.TimeCounter(), nullptr);
}

TEST(HttpClientProxy, DownloadsThroughARealProxy) {
  ASSERT_TRUE(test::LocalNginx::Available()) << "nginx-light is needed (scripts/setup-deps)";
  ASSERT_TRUE(test::LocalTinyproxy::Available()) << "tinyproxy is needed (scripts/setup-deps)";
  test::LocalNginx nginx;
  test::LocalTinyproxy proxy;
  const QByteArray content = QByteArray("through the proxy\n").repeated(5000);
  test::WriteFile(nginx.Root() + QStringLiteral("/via.txt"), content);

  HttpClient client;
  client.SetProxy(QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
  client.SetURL(nginx.Url(QStringLiteral("/via.txt")));
  EXPECT_EQ(client.Host(), QStringLiteral("127.0.0.1:%1").arg(nginx.Port()));
  EXPECT_EQ(client.Get(), 200) << test::ReadFile(proxy.Log()).toStdString();
  EXPECT_EQ(client.Body().data(), content);
  // The proxy answered, not nginx directly (it names itself in Via).
  EXPECT_FALSE(client.Headers().GetFieldValue(QStringLiteral("Via")).isEmpty());

  client.SetURL(nginx.Url(QStringLiteral("/missing")));
  EXPECT_EQ(client.Get(), 404);

  // The URL without its scheme still goes through.
  client.SetURL(QStringLiteral("127.0.0.1:%1/via.txt").arg(nginx.Port()));
  EXPECT_EQ(client.Get(), 200);
  EXPECT_EQ(client.Body().data(), content);
}

}  // namespace
}  // namespace velmar
