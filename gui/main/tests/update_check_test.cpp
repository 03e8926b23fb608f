// The update check against a loopback HTTPS server (python3 ssl, a certificate from
// `openssl req -x509` given as Version_ca_file): replies that show or leave hidden the About
// box's update button, addresses that must not be contacted, and a silent server that must not
// hold up the close.
#include <stdlib.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui/logic/gui_paths.h"
#include "gui/main/main_window.h"
#include "platform/ini.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// Takes the certificate, key, reply file and log paths. Binding port 0 lets the system pick a free
// port, printed as the first output line. "connected" is logged on accept, before the TLS
// handshake; "served" comes from the finally block, so a failed handshake writes it too. The reply
// file is read anew for each connection, so a test changes the answer without a restart. The body
// SILENT keeps the connection open for 30 s without sending a byte.
const char* kServer = R"(
import socket, ssl, sys, threading, time
cert, key, reply_file, log = sys.argv[1:5]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(8)
print(srv.getsockname()[1], flush=True)
def serve(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
        s.recv(4096)
        body = open(reply_file, 'rb').read()
        if body == b'SILENT':
            time.sleep(30)
            return
        s.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body) + body)
        s.close()
    except Exception:
        pass
    finally:
        with open(log, 'a') as f:
            f.write('served\n')
while True:
    c, _ = srv.accept()
    with open(log, 'a') as f:
        f.write('connected\n')
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

class UpdateCheckTest : public QObject {
  Q_OBJECT
  fs::path root;
  QProcess server;
  int port = 0;

  // The log only grows, so callers compare with an earlier count. Before the first connection
  // there is no log file and the result is 0.
  int served() const {
    std::ifstream in(root / "log");
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == "served";
    return n;
  }
  // Counts accepted connections even if no TLS follows, so a plain HTTP attempt would show up
  // here.
  int connected() const {
    std::ifstream in(root / "log");
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == "connected";
    return n;
  }
  // Loads the file before saving so that its other settings survive. The self-signed certificate
  // doubles as the CA file, which lets the client verify the server.
  void set_url(const std::string& url) {
    const std::string file = (root / ".config/Pictavo8/settings2.cfg").string();
    fs::create_directories(fs::path(file).parent_path());
    platform::IniFile ini;
    ini.load(file);
    ini.set("Update", "Version_url", url);
    ini.set("Update", "Version_ca_file", (root / "cert.pem").string());
    ini.save(file, 0600);
  }
  // The temporary stream closes at the end of the statement, so the body is on disk before the
  // next step; binary mode keeps "\r\n" as written.
  void reply(const std::string& body) { std::ofstream(root / "reply", std::ios::binary) << body; }
  static QPushButton* button(TfMain& w) { return w.secondary_form("TfAbout")->findChild<QPushButton*>("ButtonUpdate"); }
  // Hiding first makes open() a fresh show even if the box is still open from the previous case.
  // open() returns at once, so the test goes on while the query runs.
  static void show_about(TfMain& w) {
    auto* about = static_cast<QDialog*>(w.secondary_form("TfAbout"));
    about->hide();
    about->open();
  }
  // wait() counts only signals that arrive while it runs, so this relies on ready coming from the
  // event loop after show() has returned.
  static bool ready(TfMain& w) {
    QSignalSpy spy(&w, &TfMain::ready);
    w.show();
    return spy.wait(3000);
  }

 private slots:
  void initTestCase() {
    char tmpl[] = "/tmp/pav_update_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    root = tmpl;
    // Set before any window exists; set_url() writes under this same .config folder.
    setenv("HOME", tmpl, 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    const QString openssl = QStandardPaths::findExecutable("openssl");
    const QString python = QStandardPaths::findExecutable("python3");
    if (openssl.isEmpty() || python.isEmpty()) {
      if (qEnvironmentVariableIntValue("PAV_REQUIRE_TOOLS")) QFAIL("openssl and python3 are needed");
      QSKIP("needs openssl and python3");
    }
    const QString dir = QString::fromStdString(root.string());
    QCOMPARE(QProcess::execute(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                         dir + "/key.pem", "-out", dir + "/cert.pem"}),
             0);
    std::ofstream(root / "server.py") << kServer;
    reply("8.0.1");
    server.start(python, {dir + "/server.py", dir + "/cert.pem", dir + "/key.pem", dir + "/reply", dir + "/log"});
    // The port is printed after listen(), so once it can be read the server accepts connections.
    QVERIFY2(server.waitForReadyRead(30000), server.readAllStandardError().constData());
    port = server.readLine().trimmed().toInt();
    QVERIFY(port > 0);
  }
  void cleanupTestCase() {
    server.kill();
    server.waitForFinished();
    fs::remove_all(root);
  }

  void replies_show_or_leave_the_button() {
    set_url("https://127.0.0.1:" + std::to_string(port) + "/version");
    TfMain w;
    QVERIFY(ready(w));
    struct Case {
      const char* body;
      const char* shown;  // the button's text, or null while it stays hidden
    } cases[] = {
        {"8.0.1", nullptr},
        {"9.0.1", nullptr},
        {"<b>8.1</b>", nullptr},
        {"8.1.5 beta", nullptr},
        {"8.0.10", "Update available: version 8.0.10"},
        {"8.1.5\r\nsecond line", "Update available: version 8.1.5"},
    };
    // One window takes all the replies in turn. The hidden cases come first, while no earlier
    // reply has shown the button.
    for (const Case& c : cases) {
      reply(c.body);
      // Counted before the box opens, so only this case's connection can satisfy the wait.
      const int before = served();
      show_about(w);
      QTRY_VERIFY_WITH_TIMEOUT(served() > before, 10000);
      // The query has ended and its answer is queued for the main thread: deliver it.
      QTRY_VERIFY_WITH_TIMEOUT(w.update_check().idle(), 10000);
      QCoreApplication::processEvents();
      if (c.shown) {
        QVERIFY2(button(w)->isVisibleTo(button(w)->window()), c.body);
        QCOMPARE(button(w)->text(), QString(c.shown));
      } else {
        QVERIFY2(button(w)->isHidden(), c.body);
      }
    }
  }

  void no_address_or_a_plain_one_contacts_nobody() {
    for (const std::string url : {std::string(), "http://127.0.0.1:" + std::to_string(port) + "/version"}) {
      set_url(url);
      TfMain w;
      QVERIFY(ready(w));
      const int before = connected();
      show_about(w);
      // A connection that must not happen gives nothing to wait for, hence a fixed pause.
      QTest::qWait(700);
      QCOMPARE(connected(), before);
      QVERIFY(button(w)->isHidden());
    }
  }

  void a_silent_server_does_not_hold_up_the_close() {
    set_url("https://127.0.0.1:" + std::to_string(port) + "/version");
    reply("SILENT");
    TfMain w;
    QVERIFY(ready(w));
    const int before = connected();
    show_about(w);
    // Waits on connected(), since "served" would appear only after the server's 30 s sleep.
    QTRY_VERIFY_WITH_TIMEOUT(connected() > before, 10000);
    QVERIFY(!w.update_check().idle());  // still waiting for the silent server
    QElapsedTimer t;
    t.start();
    w.close();
    // Well below the query's own 5 s limit: the close cancelled it rather than waited.
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    // Checked without running the event loop again: the query must have ended by the time close()
    // returned.
    QVERIFY(w.update_check().idle());
    QVERIFY(button(w)->isHidden());
  }
};

}  // namespace

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
