// The feedback form as the user meets it: defaults, the reason list, what goes out and how the
// program ends. Bodies are unpacked by gzip and signatures recomputed by sha256sum.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>
#include <mutex>

#include "farewell/ui/popup_issue.h"
#include "farewell/ui/uninstall_form.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

using namespace pav::farewell;

namespace {

// Runs a command-line tool on the input and returns what it prints. Closing the write channel
// gives the tool its end of input; without it gzip and sha256sum would keep reading until the 10
// second limit. A tool that is missing, too slow or exits with an error gives empty bytes, which
// the comparisons in the tests then fail on.
QByteArray run_tool(const QString& program, const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.start(program, args);
  p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

// Stands in for the network where a test only asks whether anything would go out.
struct Capture {
  // Guards posts while the sender adds to it, since a sender runs off the GUI thread.
  std::mutex m;
  std::vector<FeedbackPost> posts;
  // The returned function holds a pointer to this object, so the Capture must outlive the forms
  // that use it.
  FeedbackSender sender() {
    return [this](const FeedbackPost& p) {
      std::lock_guard<std::mutex> lock(m);
      posts.push_back(p);
      return SendOutcome{true, {}};
    };
  }
};

}  // namespace

// Qt Test runs each private slot as a test, apart from initTestCase and cleanupTestCase, which
// frame the run, and init, which precedes each test. A test makes its own form, drives it through
// child widgets found by object name, and watches the finished signal for the exit code.
class FarewellForm : public QObject {
  Q_OBJECT
  fs::path dir_;
  // Shared by the tests, so init empties it before each one.
  Capture capture_;

  // Shows a form whose address, key, trust file and sender can be replaced. With no sender given
  // the capture takes the posts, so the default address is not contacted.
  std::unique_ptr<TfUninstall> make(std::string url = "https://127.0.0.1:9/activate/feedback", std::string key = "k",
                                    fs::path ca_file = {}, FeedbackSender sender = {}) {
    TfUninstall::Setup s;
    s.settings.url = std::move(url);
    s.settings.upload_key = std::move(key);
    s.settings.ca_file = std::move(ca_file);
    s.os_text = "Debian GNU/Linux 12 (bookworm) (6.1.0-test)";
    s.error_report = dir_ / "error2.json";
    s.sender = sender ? sender : capture_.sender();
    auto f = std::make_unique<TfUninstall>(std::move(s));
    f->show();
    return f;
  }
  // A missing widget ends the whole run through qFatal, so callers use the pointer without a null
  // check.
  template <class W>
  static W* child(QWidget* f, const char* name) {
    W* w = f->findChild<W*>(name);
    if (!w) qFatal("no %s", name);
    return w;
  }
  // A fresh folder with a certificate for `name` and its key, for one loopback service.
  fs::path certificate_for(const std::string& name) {
    // The counter gives service1, service2 and so on, so two certificates made in one test do not
    // overwrite each other.
    static int n = 0;
    const fs::path d = dir_ / ("service" + std::to_string(++n));
    fs::create_directories(d);
    if (!pav::test::make_certificate(d, name)) qFatal("openssl could not make a certificate");
    return d;
  }
  // Looks for a visible message box up to 3000 times, 10 ms apart, so for about 30 seconds, then
  // gives null. qWait keeps the event loop running, which the note needs in order to appear.
  static QMessageBox* wait_note() {
    for (int i = 0; i < 3000; ++i) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
      QTest::qWait(10);
    }
    return nullptr;
  }

 private slots:
  void initTestCase() {
    dir_ = pav::test::unique_temp_dir("pavfarewell_ui");
    // Two entries, the second with a blank in its path; later tests count them and read that path.
    // The stream is a temporary, so the file is complete when the statement ends.
    std::ofstream(dir_ / "error2.json")
        << "[\n{\"file\": \"/p/a.psd\", \"source\": \"psd\", \"output\": \"jpg\", \"log\": [\"bad layer\"]},\n"
           "{\"file\": \"/p/b c.tif\", \"source\": \"tif\", \"output\": \"jpg\", \"log\": [\"cut short\"]}\n]\n";
  }
  void cleanupTestCase() { fs::remove_all(dir_); }
  void init() { capture_.posts.clear(); }

  void defaults() {
    auto f = make();
    QCOMPARE(f->windowTitle(), QString("Uninstall Pictavo"));
    QCOMPARE(f->minimumSize(), QSize(650, 402));
    QCOMPARE(f->size(), QSize(650, 402));
    QVERIFY(!child<QCheckBox>(f.get(), "CheckErrorReport")->isChecked());
    QCOMPARE(child<QCheckBox>(f.get(), "CheckErrorReport")->text(),
             QString("Include the error report of the last conversions"));
    QVERIFY(child<QPlainTextEdit>(f.get(), "Memo2")->isReadOnly());
    QCOMPARE(child<QLineEdit>(f.get(), "Edit2")->placeholderText(), QString("(Please type in or select)"));
    QCOMPARE(f->popup()->objectName(), QString("TfPopupIssue"));
    QVERIFY(f->popup()->windowFlags() & Qt::Popup);
    QCOMPARE(f->popup()->list()->count(), 9);
    // The payload shown follows the fields.
    child<QLineEdit>(f.get(), "Edit1")->setText("me@example.org");
    const auto shown = nlohmann::json::parse(child<QPlainTextEdit>(f.get(), "Memo2")->toPlainText().toStdString());
    QCOMPARE(QString::fromStdString(shown["email"]), QString("me@example.org"));
    // The box is unticked, so the two entries on disk stay out.
    QCOMPARE(shown["errorLog"].size(), std::size_t(0));
  }

  void reason_list() {
    auto f = make();
    auto* edit2 = child<QLineEdit>(f.get(), "Edit2");
    // The position check maps to screen coordinates, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    // Alt+Down opens it 4 px below the field, at its left edge.
    edit2->setFocus();
    QTest::keyClick(edit2, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(f->popup()->isVisible());
    QCOMPARE(f->popup()->pos(), edit2->mapToGlobal(QPoint(0, edit2->height() + 4)));
    QListWidget* list = f->popup()->list();
    // Item 2 is the third reason. An item view takes its mouse events on the viewport, and
    // visualItemRect is in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QTRY_VERIFY(!f->popup()->isVisible());
    QCOMPARE(edit2->text(), QString("Input file not supported"));
    QCOMPARE(edit2->cursorPosition(), 0);
    // A click in the text opens nothing; one in the right 28 px does.
    QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(10, edit2->height() / 2));
    QVERIFY(!f->popup()->isVisible());
    // 10 px from the right edge lies inside the 28 px zone.
    QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(edit2->width() - 10, edit2->height() / 2));
    QTRY_VERIFY(f->popup()->isVisible());
    f->popup()->close();
  }

  void all_empty_ends_with_0_and_sends_nothing() {
    auto f = make();
    QSignalSpy done(f.get(), &TfUninstall::finished);
    child<QPlainTextEdit>(f.get(), "Memo1")->setPlainText("   \n ");
    QTest::mouseClick(child<QPushButton>(f.get(), "AdvUninstall"), Qt::LeftButton);
    // Checked without waiting: with nothing to send, the end has to come during the click itself.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY(capture_.posts.empty());
  }

  void closing_ends_with_1() {
    auto f = make();
    QSignalSpy done(f.get(), &TfUninstall::finished);
    // A filled field makes sure there is something that closing must not send.
    child<QLineEdit>(f.get(), "Edit2")->setText("Too expensive to purchase");
    f->close();
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 1);
    QVERIFY(capture_.posts.empty());
  }

  void no_address_sends_nothing_and_says_so() {
    auto f = make("");
    QSignalSpy done(f.get(), &TfUninstall::finished);
    child<QLineEdit>(f.get(), "Edit2")->setText("Blocked by antivirus");
    QTest::mouseClick(child<QPushButton>(f.get(), "AdvUninstall"), Qt::LeftButton);
    QMessageBox* note = wait_note();
    QVERIFY(note);
    QVERIFY(note->text().contains("Nothing was sent"));
    // The form has to wait for the note to be dismissed before it ends.
    QCOMPARE(done.count(), 0);
    note->accept();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY(capture_.posts.empty());
  }

  // Through the HTTPS client to a loopback service: what arrives is what Memo2 showed.
  void sends_exactly_what_it_shows() {
    const fs::path certs = certificate_for("127.0.0.1");
    pav::test::HttpsServer server(certs, "ok");
    QVERIFY(server.port() > 0);
    std::string emoji;
    for (int i = 0; i < 1000; ++i) emoji += "a\xF0\x9F\x98\x80";  // 2000 code points
    // The second case is cut to 1024 code points: 512 pairs of one and four bytes, 2560 bytes in
    // all.
    struct Case {
      std::string comment;
      bool with_report;
      std::string comment_sent;
      std::size_t errors_sent;
    } cases[] = {
        {"He said \"no\"\nthen left", true, "He said \"no\"\nthen left", 2},
        {emoji, false, emoji.substr(0, 512 * 5), 0},
    };
    // Counts requests across both cases, because one server takes them all and numbers them from
    // 1.
    int n = 0;
    for (const Case& c : cases) {
      ++n;
      // The server's own certificate is the trust file, and send_feedback replaces the capture, so
      // this goes through a real TLS connection.
      auto f = make(server.base_url() + "activate/feedback", "k", certs / "cert.pem", send_feedback);
      QSignalSpy done(f.get(), &TfUninstall::finished);
      child<QLineEdit>(f.get(), "Edit2")->setText("Could not convert files properly");
      child<QPlainTextEdit>(f.get(), "Memo1")->setPlainText(QString::fromStdString(c.comment));
      child<QCheckBox>(f.get(), "CheckErrorReport")->setChecked(c.with_report);
      // Read after the last edit and before the click, so it is the text the user saw when
      // sending.
      const QString shown = child<QPlainTextEdit>(f.get(), "Memo2")->toPlainText();
      QTest::mouseClick(child<QPushButton>(f.get(), "AdvUninstall"), Qt::LeftButton);
      // The send runs off the GUI thread, so the end is awaited for as long as the 60 second
      // request limit.
      QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
      QCOMPARE(done.at(0).at(0).toInt(), 0);

      const auto request = server.request(n);
      QVERIFY(request);
      QCOMPARE(QString::fromStdString((*request)["path"]), QString("/activate/feedback"));
      QCOMPARE(QString::fromStdString((*request)["headers"]["content-type"]), QString("application/json"));
      QCOMPARE(QString::fromStdString((*request)["headers"]["content-encoding"]), QString("gzip"));
      // sha256sum prints a file name after the digest; the first 64 characters are the hex digest.
      const QByteArray digest = run_tool("sha256sum", {}, "pictavopro80.198k").left(64);
      QCOMPARE(QString::fromStdString((*request)["headers"]["referer"]), QString::fromLatin1(digest));

      const QByteArray body = run_tool("gzip", {"-dc"}, QByteArray::fromStdString(server.body(n)));
      QCOMPARE(QString::fromUtf8(body), shown);
      const auto doc = nlohmann::json::parse(body.toStdString());
      QCOMPARE(doc["comment"].get<std::string>(), c.comment_sent);
      QCOMPARE(QString::fromStdString(doc["name"]), QString());
      QCOMPARE(doc["errorLog"].size(), c.errors_sent);
      if (c.errors_sent) QCOMPARE(QString::fromStdString(doc["errorLog"][1]["file"]), QString("/p/b c.tif"));
    }
  }

  // An error status, a closed port, a certificate for another name: a note with the reason, 0.
  void failed_sends_tell_why_and_still_end_with_0() {
    const fs::path certs = certificate_for("127.0.0.1");
    const fs::path wrong = certificate_for("wrong.example");
    pav::test::HttpsServer refusing(certs, "no");
    // Its own certificate is passed as the trust file below, so the name wrong.example is what
    // must stop the send.
    pav::test::HttpsServer misnamed(wrong, "1");
    QVERIFY(refusing.port() > 0 && misnamed.port() > 0);
    refusing.answer_with_status(500);
    struct Case {
      std::string url;
      fs::path ca;
      QString reason;
    } cases[] = {
        {refusing.base_url() + "activate/feedback", certs / "cert.pem", "status 500"},
        {"https://127.0.0.1:" + std::to_string(pav::test::closed_port()) + "/", certs / "cert.pem", ""},
        {misnamed.base_url(), wrong / "cert.pem", ""},
    };
    for (const Case& c : cases) {
      auto f = make(c.url, "k", c.ca, send_feedback);
      QSignalSpy done(f.get(), &TfUninstall::finished);
      child<QLineEdit>(f.get(), "Edit1")->setText("me@example.org");
      QTest::mouseClick(child<QPushButton>(f.get(), "AdvUninstall"), Qt::LeftButton);
      QMessageBox* note = wait_note();
      QVERIFY2(note, c.url.c_str());
      const QString prefix = "Your feedback could not be sent: ";
      // More than three characters have to follow the prefix, so a note without a reason fails.
      QVERIFY2(note->text().startsWith(prefix) && note->text().size() > prefix.size() + 3, qPrintable(note->text()));
      if (!c.reason.isEmpty()) QVERIFY2(note->text().contains(c.reason), qPrintable(note->text()));
      QCOMPARE(done.count(), 0);
      note->accept();
      QTRY_COMPARE(done.count(), 1);
      QCOMPARE(done.at(0).at(0).toInt(), 0);
    }
    // Verification fails before any HTTP is sent, so the misnamed service must have seen no
    // request.
    QVERIFY(!misnamed.request(1));
  }

  // Under Xvfb (PAV_SCREENSHOTS=1): the form, its reason list open, and the payload shown.
  void screenshots() {
    if (qgetenv("PAV_SCREENSHOTS") != "1") QSKIP("screenshots are taken under Xvfb");
    QDir().mkpath(PAV_SCREENSHOT_DIR);
    auto f = make();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    child<QLineEdit>(f.get(), "Edit1")->setText("someone@example.org");
    child<QPlainTextEdit>(f.get(), "Memo1")->setPlainText("Great tool, but I switched jobs.");
    child<QCheckBox>(f.get(), "CheckErrorReport")->setChecked(true);
    QTest::qWait(200);
    // grab draws the form alone; the list is a window of its own, so the second picture is taken
    // from the screen.
    QVERIFY(f->grab().save(QString(PAV_SCREENSHOT_DIR) + "/farewell_form.png"));
    auto* edit2 = child<QLineEdit>(f.get(), "Edit2");
    QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(edit2->width() - 10, edit2->height() / 2));
    QTRY_VERIFY(f->popup()->isVisible());
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = f->frameGeometry().united(f->popup()->geometry()).adjusted(-10, -10, 10, 10);
    QVERIFY(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString(PAV_SCREENSHOT_DIR) + "/farewell_reasons.png"));
    f->popup()->close();
  }
};

QTEST_MAIN(FarewellForm)
#include "farewell_ui_test.moc"
